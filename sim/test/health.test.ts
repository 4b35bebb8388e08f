// The "health" scenario as kubectl shows it: every failing state of pods, nodes and jobs, and the near misses.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Sim } from './harness.js';

/** NAME -> STATUS of `kubectl get` output without headers (the status column given by its index). */
function statuses(stdout: string, column: number): Map<string, string> {
  const out = new Map<string, string>();
  for (const line of stdout.trim().split('\n')) {
    const cells = line.trim().split(/\s+/);
    out.set(cells[0], cells[column]);
  }
  return out;
}

describe('health scenario', () => {
  let sim: Sim;
  before(async () => {
    sim = await Sim.start(['--scenario', 'health']);
  });
  after(async () => sim.stop());

  test('kubectl shows each failing pod state, and the near misses as what they are', async () => {
    const got = await sim.kubectl(['get', 'pods', '-n', 'demo', '--no-headers'], 120_000);
    assert.equal(got.code, 0, got.stderr);
    const shown = statuses(got.stdout, 2);
    const want: [string, string][] = [
      ['err-crash-loop', 'CrashLoopBackOff'],
      ['err-image-pull-backoff', 'ImagePullBackOff'],
      ['err-err-image-pull', 'ErrImagePull'],
      ['err-config-error', 'CreateContainerConfigError'],
      ['err-invalid-image', 'InvalidImageName'],
      ['err-exited-error', 'Error'],
      ['err-oom-killed', 'OOMKilled'],
      ['err-exit-code', 'ExitCode:2'],
      ['err-signal', 'Signal:9'],
      ['err-evicted', 'Evicted'],
      ['err-failed', 'Failed'],
      ['err-unknown-phase', 'Unknown'],
      ['err-not-ready', 'NotReady'],
      ['err-init-crash-loop', 'Init:CrashLoopBackOff'],
      ['err-init-error', 'Init:Error'],
      ['err-init-exit-code', 'Init:ExitCode:3'],
      ['err-scheduling-gated', 'SchedulingGated'],
      ['near-running', 'Running'],
      ['near-running-unready', 'Running'],
      ['near-pending', 'Pending'],
      ['near-creating', 'ContainerCreating'],
      ['near-pod-initializing', 'PodInitializing'],
      ['near-init-waiting', 'Init:0/1'],
      ['near-completed', 'Completed'],
      ['near-succeeded', 'Succeeded'],
      ['near-crash-loop-deleting', 'Terminating'],
      ['near-failed-deleting', 'Failed'],
    ];
    for (const [name, status] of want) assert.equal(shown.get(name), status, name);
    assert.equal([...shown.keys()].filter((n) => n.startsWith('bulk-')).length, 40);
  });

  test('kubectl shows the nodes and jobs in their states', async () => {
    const nodes = await sim.kubectl(['get', 'nodes', '--no-headers'], 120_000);
    assert.equal(nodes.code, 0, nodes.stderr);
    assert.deepEqual(Object.fromEntries(statuses(nodes.stdout, 1)), {
      'node-ready': 'Ready',
      'near-node-cordoned': 'Ready,SchedulingDisabled',
      'near-node-not-ready-deleting': 'NotReady',
      'err-node-not-ready': 'NotReady',
      'err-node-unknown': 'Unknown',
      'err-node-not-ready-cordoned': 'NotReady,SchedulingDisabled',
    });
    const jobs = await sim.kubectl(['get', 'jobs', '-n', 'team-a', '--no-headers'], 120_000);
    assert.equal(jobs.code, 0, jobs.stderr);
    const shown = statuses(jobs.stdout, 1);
    for (const [name, status] of [
      ['err-job-failed', 'Failed'],
      ['err-job-failure-target', 'FailureTarget'],
      ['near-job-complete', 'Complete'],
      ['near-job-success-criteria', 'SuccessCriteriaMet'],
      ['near-job-suspended', 'Suspended'],
      ['near-job-running', 'Running'],
      ['near-job-failed-deleting', 'Failed'],
    ]) {
      assert.equal(shown.get(name), status, name);
    }
  });
});
