import { describe, expect, it } from 'vitest';
import { containerState, podSummary, restartText } from './podStatus';

const running = (ready = true, restartCount = 0) => ({ name: 'c', ready, restartCount, state: { running: {} } });
const pod = (status: object, metadata: object = {}) => ({ metadata: { name: 'p', ...metadata }, status });

describe('podSummary', () => {
  const cases = [
    {
      description: 'all containers ready',
      pod: pod({ phase: 'Running', containerStatuses: [running(), running()] }),
      status: 'Running',
      health: 'ok',
    },
    {
      description: 'one container not ready',
      pod: pod({ phase: 'Running', containerStatuses: [running(), running(false)] }),
      status: 'Running',
      health: 'warn',
    },
    {
      description: 'running without any container status',
      pod: pod({ phase: 'Running' }),
      status: 'Running',
      health: 'warn',
    },
    {
      description: 'crash loop of the only container',
      pod: pod({
        phase: 'Running',
        containerStatuses: [
          { name: 'c', ready: false, restartCount: 4, state: { waiting: { reason: 'CrashLoopBackOff' } } },
        ],
      }),
      status: 'CrashLoopBackOff',
      health: 'error',
    },
    {
      description: 'being deleted, whatever the containers say',
      pod: pod(
        { phase: 'Running', containerStatuses: [{ name: 'c', state: { waiting: { reason: 'CrashLoopBackOff' } } }] },
        { deletionTimestamp: '2026-01-01T00:00:00Z' },
      ),
      status: 'Terminating',
      health: 'warn',
    },
    {
      description: 'a waiting reason wins over an earlier terminated one',
      pod: pod({
        phase: 'Running',
        containerStatuses: [
          { name: 'a', state: { terminated: { reason: 'OOMKilled', exitCode: 137 } } },
          { name: 'b', state: { waiting: { reason: 'ImagePullBackOff' } } },
        ],
      }),
      status: 'ImagePullBackOff',
      health: 'error',
    },
    {
      description: 'terminated reason',
      pod: pod({
        phase: 'Succeeded',
        containerStatuses: [{ name: 'c', state: { terminated: { reason: 'Completed', exitCode: 0 } } }],
      }),
      status: 'Completed',
      health: 'neutral',
    },
    {
      description: 'init containers do not give the status',
      pod: pod({
        phase: 'Pending',
        initContainerStatuses: [{ name: 'i', state: { waiting: { reason: 'PodInitializing' } } }],
      }),
      status: 'Pending',
      health: 'warn',
    },
    {
      description: 'an empty waiting reason says nothing',
      pod: pod({ phase: 'Pending', containerStatuses: [{ name: 'c', state: { waiting: { reason: '' } } }] }),
      status: 'Pending',
      health: 'warn',
    },
    {
      description: 'ContainerCreating',
      pod: pod({
        phase: 'Pending',
        containerStatuses: [{ name: 'c', state: { waiting: { reason: 'ContainerCreating' } } }],
      }),
      status: 'ContainerCreating',
      health: 'warn',
    },
    { description: 'no status at all', pod: { metadata: { name: 'p' } }, status: 'Unknown', health: 'error' },
    {
      description: 'fields of the wrong type',
      pod: { metadata: 7, status: { phase: 3, containerStatuses: 'x' } },
      status: 'Unknown',
      health: 'error',
    },
    { description: 'failed phase', pod: pod({ phase: 'Failed' }), status: 'Failed', health: 'error' },
  ];
  it.each(cases)('$description', ({ pod: input, status, health }) => {
    expect(podSummary(input)).toMatchObject({ status, health });
  });

  it('counts the restarts of init containers too and finds the latest previous end', () => {
    const summary = podSummary(
      pod({
        phase: 'Running',
        containerStatuses: [
          { ...running(true, 2), lastState: { terminated: { finishedAt: '2026-03-01T10:00:00Z' } } },
          { ...running(true, 1), lastState: { terminated: { finishedAt: '2026-03-02T09:00:00Z' } } },
        ],
        initContainerStatuses: [
          { name: 'i', restartCount: 3, lastState: { terminated: { finishedAt: '2026-02-01T00:00:00Z' } } },
        ],
      }),
    );
    expect(summary).toMatchObject({ restarts: 6, lastRestart: '2026-03-02T09:00:00Z' });
    expect(podSummary(pod({ phase: 'Running', containerStatuses: [running()] })).lastRestart).toBeUndefined();
  });

  it.each([
    [0, 'No restarts'],
    [1, 'Restarted 1 time'],
    [2, 'Restarted 2 times'],
  ])('%i restarts read "%s"', (restarts, text) => {
    expect(restartText(restarts)).toBe(text);
  });
});

describe('containerState', () => {
  it.each([
    { description: 'ready', status: running(), dot: 'ok', line: 'running · 0 restarts' },
    { description: 'running, not ready', status: running(false, 3), dot: 'warn', line: 'running · 3 restarts' },
    {
      description: 'finished well',
      status: { state: { terminated: { exitCode: 0, reason: 'Completed' } }, restartCount: 0 },
      dot: 'neutral',
      line: 'terminated · Completed · 0 restarts',
    },
    {
      description: 'finished badly',
      status: { state: { terminated: { exitCode: 1, reason: 'Error' } }, restartCount: 1 },
      dot: 'error',
      line: 'terminated · Error · 1 restarts',
    },
    {
      description: 'waiting',
      status: { state: { waiting: { reason: 'CrashLoopBackOff' } }, restartCount: 5 },
      dot: 'error',
      line: 'waiting · CrashLoopBackOff · 5 restarts',
    },
    { description: 'no status', status: undefined, dot: 'error', line: 'unknown · 0 restarts' },
  ])('$description', ({ status, dot, line }) => {
    expect(containerState(status)).toEqual({ dot, line });
  });
});
