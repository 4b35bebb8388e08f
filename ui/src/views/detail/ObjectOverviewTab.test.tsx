import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ForwardRecord, KindRef, ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { ObjectOverviewTab } from './ObjectOverviewTab';

const kind = (group: string, name: string): KindRef => ({
  group,
  version: 'v1',
  kind: name,
  plural: `${name.toLowerCase()}s`,
  namespaced: true,
});
const ref = (group: string, name: string, objName: string): ObjRef => ({
  context: 'dev',
  kind: kind(group, name),
  namespace: 'shop',
  name: objName,
});

const created = '2026-01-01T00:00:00Z';
const podObject = {
  metadata: {
    name: 'web-0',
    namespace: 'shop',
    uid: 'u-1',
    creationTimestamp: created,
    labels: { app: 'web' },
    annotations: { long: 'x'.repeat(401), short: 'y'.repeat(400) },
    ownerReferences: [{ kind: 'ReplicaSet', name: 'web-5d' }],
  },
  spec: {
    initContainers: [{ name: 'setup', image: 'busybox' }],
    containers: [
      {
        name: 'web',
        image: 'registry.example/web:1',
        resources: { requests: { cpu: '100m' }, limits: { memory: '128Mi' } },
        ports: [
          { name: 'http', containerPort: 8080 },
          { containerPort: 53, protocol: 'UDP' },
        ],
      },
    ],
  },
  status: {
    phase: 'Running',
    qosClass: 'Burstable',
    containerStatuses: [
      { name: 'web', ready: false, restartCount: 1, state: { waiting: { reason: 'CrashLoopBackOff' } } },
    ],
    initContainerStatuses: [{ name: 'setup', ready: false, restartCount: 0, state: { terminated: { exitCode: 0 } } }],
    conditions: [{ type: 'Ready', status: 'False', reason: 'ContainersNotReady', message: 'not ready' }],
  },
};

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = {};
  bridge.answer = (call) => answers[call.cmd]?.(call);
  resetUiStore({ view: 'resources', contexts: ['dev'] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const props = () =>
  Object.fromEntries(
    [...document.querySelectorAll('dl.props:not(.kv) dt')].map((dt) => [
      dt.textContent,
      dt.nextElementSibling?.textContent,
    ]),
  );

describe('ObjectOverviewTab', () => {
  it('shows a pod: summary, properties, containers, conditions, labels and cut annotations', async () => {
    answers.get_object = (call) => call.resolve(podObject);
    render(<ObjectOverviewTab objRef={ref('', 'Pod', 'web-0')} />);
    await settle();
    expect(document.querySelector('.pod-summary .pill')?.className).toBe('pill s-error');
    expect(document.querySelector('.pod-summary .pill')?.textContent).toBe('CrashLoopBackOff');
    expect(document.querySelector('.pod-summary .muted')?.textContent).toBe('Restarted 1 time');
    expect(props()).toMatchObject({
      Owner: 'ReplicaSet/web-5d',
      UID: 'u-1',
      Node: '–',
      'Pod IP': '–',
      QoS: 'Burstable',
    });
    expect(props().Created).toMatch(/^2026-01-01T00:00:00Z \(\S+ ago\)$/);
    const cards = [...document.querySelectorAll('.container-card')];
    expect(cards.map((card) => card.querySelector('.container-head .muted')?.textContent)).toEqual([
      'terminated · 0 restarts',
      'waiting · CrashLoopBackOff · 1 restarts',
    ]);
    expect(cards[0].querySelector('.tag')?.textContent).toBe('init');
    expect(cards[0].textContent).not.toContain('Shell');
    expect([...cards[1].querySelectorAll('.chip')].map((chip) => chip.textContent)).toEqual([
      'http:8080/TCP',
      '53/UDP',
    ]);
    expect(cards[1].textContent).toContain('requests: cpu 100m  limits: memory 128Mi');
    expect(document.querySelector('table.mini td.error')?.textContent).toBe('False');
    const annotations = [...document.querySelectorAll('dl.props.kv dd')].map((dd) => dd.textContent);
    expect(annotations).toEqual([`${'x'.repeat(400)}…`, 'y'.repeat(400)]);

    act(() => ui().openDetail(ref('', 'Pod', 'web-0')));
    fireEvent.click(cards[1].querySelector('button[class="btn small"]:last-of-type') as HTMLElement);
    expect(ui().detail).toMatchObject({ tab: 'shell', container: 'web' });
  });

  it('shows the error alone until something was read, then as a banner over the last object', async () => {
    vi.useFakeTimers();
    let fail = true;
    answers.get_object = (call) => (fail ? call.reject('pods "web-0" not found') : call.resolve(podObject));
    render(<ObjectOverviewTab objRef={ref('', 'Pod', 'web-0')} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.querySelector('.pad.error')?.textContent).toBe('pods "web-0" not found');
    fail = false;
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(document.querySelector('.pad.error')).toBeNull();
    expect(document.querySelector('.error-banner')).toBeNull();
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(document.querySelector('.error-banner')?.textContent).toBe('pods "web-0" not found');
    expect(document.querySelector('.pod-summary')).not.toBeNull();
    expect(commands('get_object')).toHaveLength(3);
    cleanup();
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    expect(commands('get_object')).toHaveLength(3);
  });

  it('keeps a secret masked, with no decoded value anywhere in the page, until revealed', async () => {
    const encoded = btoa('s3cret-password');
    answers.get_object = (call) =>
      call.resolve({ metadata: { name: 'db' }, data: { password: encoded, plain: 'not base64!' } });
    render(<ObjectOverviewTab objRef={ref('', 'Secret', 'db')} />);
    await settle();
    const values = () => [...document.querySelectorAll('dl.props.kv dd')].map((dd) => dd.textContent);
    expect(values()).toEqual(['••••••••', '••••••••']);
    expect(document.body.innerHTML).not.toContain('s3cret-password');
    expect(document.body.innerHTML).not.toContain(encoded);
    fireEvent.click(screen.getAllByRole('button', { name: 'Reveal' })[0]);
    expect(values()).toEqual(['s3cret-password', '••••••••']);
    fireEvent.click(screen.getByRole('button', { name: 'Reveal' }));
    expect(values()).toEqual(['s3cret-password', 'not base64!']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Hide' })[0]);
    expect(document.body.innerHTML).not.toContain('s3cret-password');
  });

  it("shows a service's ports with their targets, and a deployment's template and replicas", async () => {
    answers.get_object = (call) =>
      call.resolve(
        call.args.name === 'api'
          ? {
              metadata: { name: 'api' },
              spec: {
                selector: { app: 'api' },
                ports: [
                  { port: 80, targetPort: 80 },
                  { name: 'web', port: 443, targetPort: 'https' },
                ],
              },
            }
          : {
              metadata: { name: 'web' },
              spec: { replicas: 3, template: { spec: { containers: [{ name: 'web', image: 'w:1' }] } } },
              status: { readyReplicas: 2 },
            },
      );
    render(<ObjectOverviewTab objRef={ref('', 'Service', 'api')} />);
    await settle();
    expect([...document.querySelectorAll('.chip')].map((chip) => chip.textContent)).toEqual([
      '80',
      'web: 443pod https',
    ]);
    expect(document.querySelector('.chip .faint')?.textContent).toBe('pod https');
    expect(document.querySelector('.selector')?.textContent).toBe('Selector: app=api');
    cleanup();
    render(<ObjectOverviewTab objRef={ref('apps', 'Deployment', 'web')} />);
    await settle();
    expect(document.querySelector('.container-card')?.textContent).toBe('webw:1');
    expect(screen.getByText('Replicas: 2 ready / 3 desired')).toBeTruthy();
  });
});

describe('PortForwardChip', () => {
  const record: ForwardRecord = {
    id: 7,
    context: 'dev',
    namespace: 'shop',
    target: 'pod/web-0',
    remotePort: 8080,
    localPort: 41234,
  };

  it('starts a forward on a free local port, then shows it until the list no longer holds it', async () => {
    answers.get_object = (call) => call.resolve(podObject);
    answers.portforward_start = (call) => call.resolve(record);
    answers.portforward_list = (call) => call.resolve([record]);
    answers.stream_stop = (call) => call.resolve(null);
    answers['plugin:opener|open_url'] = (call) => call.resolve(null);
    render(<ObjectOverviewTab objRef={ref('', 'Pod', 'web-0')} />);
    await settle();
    const chip = screen.getByRole('button', { name: 'http:8080/TCP' });
    expect(chip.getAttribute('title')).toBe('Port-forward to localhost');
    fireEvent.click(chip);
    expect((chip as HTMLButtonElement).disabled).toBe(true);
    expect(chip.querySelector('.spin')).not.toBeNull();
    await settle();
    expect(commands('portforward_start')).toEqual([
      { context: 'dev', namespace: 'shop', kind: 'Pod', name: 'web-0', port: 8080 },
    ]);
    expect(ui().toasts.map((toast) => toast.text)).toContain('Forwarding localhost:41234 → web-0:8080');
    const on = document.querySelector('.chip.forward-on') as HTMLElement;
    expect(on.getAttribute('title')).toBe('Forwarding http://localhost:41234 → web-0:8080');
    fireEvent.click(screen.getByRole('button', { name: 'localhost:41234' }));
    expect(commands('plugin:opener|open_url')).toEqual([{ url: 'http://localhost:41234' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Stop port-forward' }));
    await settle();
    expect(commands('stream_stop')).toEqual([{ id: 7 }]);
    // The chip follows the list, which the "forwards" event refreshes.
    expect(document.querySelector('.chip.forward-on')).not.toBeNull();
    act(() => ui().set({ forwards: [] }));
    expect(document.querySelector('.chip.forward-on')).toBeNull();
  });

  it('reports a refused start and takes clicks again', async () => {
    answers.get_object = (call) => call.resolve(podObject);
    answers.portforward_start = (call) => call.reject('named port http not found');
    render(<ObjectOverviewTab objRef={ref('', 'Pod', 'web-0')} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'http:8080/TCP' }));
    await settle();
    expect(ui().toasts.map((toast) => [toast.kind, toast.text])).toEqual([['error', 'named port http not found']]);
    expect((screen.getByRole('button', { name: 'http:8080/TCP' }) as HTMLButtonElement).disabled).toBe(false);
    expect(commands('portforward_list')).toEqual([]);
  });
});

describe('ObjectOverviewTab on a sparse object', () => {
  it('leaves out what the object does not have, and shows dashes for a pod without node or address', async () => {
    answers.get_object = (call) => call.resolve({ metadata: { name: 'bare' }, status: 'not an object' });
    render(<ObjectOverviewTab objRef={ref('', 'Pod', 'bare')} />);
    await settle();
    expect(props()).toEqual({ Node: '–', 'Pod IP': '–' });
    expect(document.querySelector('.pod-summary .pill')?.textContent).toBe('Unknown');
    expect(document.querySelectorAll('.obj-section')).toHaveLength(1);
    expect(document.querySelector('.obj-section h3')?.textContent).toBe('Containers');
  });
});
