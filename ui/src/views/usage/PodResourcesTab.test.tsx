import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ObjRef, PodHistoryReport } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { installFakeResizeObserver } from '../../testing/fakeResizeObserver';
import { noMetricsText, PodResourcesTab } from './PodResourcesTab';

const MiB = 1_048_576;
const podKind = { group: '', version: 'v1', kind: 'Pod', plural: 'pods', namespaced: true };
const pod: ObjRef = { context: 'dev', kind: podKind, namespace: 'shop', name: 'web-1' };

// A report whose one sample, taken as it is answered, uses `cpu` cores.
const report = (cpu: number, extra: Partial<PodHistoryReport> = {}): PodHistoryReport => ({
  available: true,
  samples: [{ t: Date.now(), cpu, mem: 64 * MiB }],
  containers: [],
  cpuRequest: 0.1,
  memRequest: 64 * MiB,
  cpuLimit: null,
  memLimit: 128 * MiB,
  ...extra,
});

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 0, 5, 9, 0, 0) });
  installFakeResizeObserver();
  bridge = new FakeBridge().install();
  resetUiStore({ view: 'resources', contexts: ['dev'] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__QM_IPC__;
});

const asked = () => bridge.calls.filter((call) => call.cmd === 'pod_history');
const answer = (call: Call, value: PodHistoryReport) => act(async () => call.resolve(value));
const fail = (call: Call, text: string) => act(async () => call.reject(text));
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
// The CPU chart's latest figure: which report is on screen.
const shownCpu = () => document.querySelector('.usage-chart .uc-head b')?.textContent ?? null;
const rangeOn = () => document.querySelector('.segmented .on')?.textContent;
const body = () => document.body.firstElementChild!.firstElementChild!;

describe('PodResourcesTab polling', () => {
  it('asks at once and every 15 s, and draws the answer up to the time it came', async () => {
    render(<PodResourcesTab objRef={pod} />);
    expect([body().className, body().textContent]).toEqual(['pad muted', 'Loading…']);
    expect(asked().map((call) => call.args)).toEqual([
      { context: 'dev', namespace: 'shop', name: 'web-1', seconds: 3600 },
    ]);
    await answer(asked()[0], report(0.25));
    expect(shownCpu()).toBe('250m');
    expect(rangeOn()).toBe('1h');
    expect(document.querySelector('.res-toolbar .muted')?.textContent).toBe(
      'Sampled every 15 s while the cluster is open in Quillmarsh',
    );
    expect(document.querySelector('.segmented')?.getAttribute('aria-label')).toBe('Time range');
    // The sample was taken as the answer came: it sits at the right edge of the 520 px plot.
    expect(document.querySelector('.uc-line')?.getAttribute('d')).toMatch(/^M510\.0 /);

    wait(14_999);
    expect(asked()).toHaveLength(1);
    wait(1);
    expect(asked()).toHaveLength(2);
    wait(15_000);
    expect(asked()).toHaveLength(3);
  });

  it('sends the empty namespace for an object without one', () => {
    render(<PodResourcesTab objRef={{ ...pod, namespace: null }} />);
    expect(asked()[0].args.namespace).toBe('');
  });

  it('keeps the previous report through a range change and drops the answer for the old range', async () => {
    render(<PodResourcesTab objRef={pod} />);
    await answer(asked()[0], report(0.25));
    wait(15_000);
    const late = asked()[1];
    fireEvent.click(screen.getByRole('button', { name: '15m' }));
    expect(rangeOn()).toBe('15m');
    const current = asked()[2];
    expect(current.args.seconds).toBe(900);
    expect(shownCpu()).toBe('250m');

    await answer(late, report(0.4));
    expect(shownCpu()).toBe('250m');
    await answer(current, report(0.3));
    expect(shownCpu()).toBe('300m');

    wait(15_000);
    expect(
      asked()
        .slice(3)
        .map((call) => call.args.seconds),
    ).toEqual([900]);
  });

  it('drops answers for an object no longer shown, and asks for the new one', async () => {
    const { rerender } = render(<PodResourcesTab objRef={pod} />);
    rerender(<PodResourcesTab objRef={{ ...pod, name: 'web-2' }} />);
    expect(asked().map((call) => call.args.name)).toEqual(['web-1', 'web-2']);
    await answer(asked()[0], report(0.4));
    expect(body().textContent).toBe('Loading…');
    await answer(asked()[1], report(0.2));
    expect(shownCpu()).toBe('200m');
  });

  it('stops asking once closed', async () => {
    const { unmount } = render(<PodResourcesTab objRef={pod} />);
    unmount();
    wait(60_000);
    expect(asked()).toHaveLength(1);
    await answer(asked()[0], report(0.4));
    expect(document.body.textContent).toBe('');
  });

  it('takes its period from the store', () => {
    act(() => ui().set({ historyPollMs: 1_000 }));
    render(<PodResourcesTab objRef={pod} />);
    wait(3_000);
    expect(asked()).toHaveLength(4);
  });
});

describe('PodResourcesTab answers', () => {
  it('shows a failure only while no report has arrived', async () => {
    render(<PodResourcesTab objRef={pod} />);
    await fail(asked()[0], 'Cannot reach the cluster "dev"');
    expect([body().className, body().textContent]).toEqual(['pad error', 'Cannot reach the cluster "dev"']);
    wait(15_000);
    await answer(asked()[1], report(0.25));
    expect(shownCpu()).toBe('250m');
    wait(15_000);
    await fail(asked()[2], 'Cannot reach the cluster "dev"');
    expect(shownCpu()).toBe('250m');
    expect(document.querySelector('.error')).toBeNull();
  });

  it('explains a cluster without metrics-server', async () => {
    render(<PodResourcesTab objRef={pod} />);
    await answer(asked()[0], { ...report(0), available: false, samples: [] });
    expect([body().className, body().textContent]).toEqual(['pad muted', noMetricsText]);
  });

  it('shows each container against its limit, or its request without one', async () => {
    render(<PodResourcesTab objRef={pod} />);
    expect(document.querySelector('.res-containers')).toBeNull();
    await answer(
      asked()[0],
      report(0.5, {
        containers: [
          {
            name: 'app',
            cpu: 0.475,
            mem: 96 * MiB,
            cpuLimit: 0.5,
            memLimit: 128 * MiB,
            cpuRequest: 0.25,
            memRequest: 64 * MiB,
          },
          {
            name: 'sidecar',
            cpu: 0.025,
            mem: 8 * MiB,
            cpuLimit: null,
            memLimit: null,
            cpuRequest: 0.05,
            memRequest: 0,
          },
        ],
      }),
    );
    const section = document.querySelector('.res-containers')!;
    expect(section.querySelector('h3')?.textContent).toBe('By container · now');
    const rows = [...section.querySelectorAll('.res-container')].map((row) => [
      row.querySelector('b')?.textContent,
      ...[...row.querySelectorAll('.usage-cell')].map((cell) => cell.getAttribute('title')),
    ]);
    expect(rows).toEqual([
      ['app', '475m used · request 250m · limit 500m', '96 Mi used · request 64 Mi · limit 128 Mi'],
      ['sidecar', '25m used · request 50m · no limit', '8 Mi used · no limit'],
    ]);
    expect([...section.querySelectorAll('.usage-pct')].map((pct) => pct.textContent)).toEqual([
      '⚠ 95%',
      '75%',
      '50%',
      '',
    ]);
    expect(section.lastElementChild?.textContent).toBe(
      "Bars show usage against each container's limit, or its request when it has no limit.",
    );
  });
});
