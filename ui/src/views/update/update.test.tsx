import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import { ToastList } from '../../components/ToastList';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { UpdateBanner } from './UpdateBanner';
import { checkInterval, useUpdateCheck } from './updateCheck';
import { UpdateSettingsRow } from './UpdateSettingsRow';
import { checkForUpdate, initialUpdateState, installUpdate, updateStore, type UpdateRecord } from './updateStore';

const offer = (version: string, rid = 1): UpdateRecord => ({
  rid,
  version,
  currentVersion: '0.2.3',
  date: '',
  body: '',
});

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
let offered: UpdateRecord | null;
beforeEach(() => {
  bridge = new FakeBridge().install();
  offered = null;
  answers = {
    'plugin:app|version': (call) => call.resolve('0.2.3'),
    'plugin:updater|check': (call) => call.resolve(offered),
  };
  bridge.answer = (call) => answers[call.cmd]?.(call);
  updateStore.setState({ ...initialUpdateState }, true);
  resetUiStore();
  window.__QM_UPDATER__ = { service: true };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QM_IPC__;
  delete window.__QM_UPDATER__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const checks = () => bridge.calls.filter((call) => call.cmd === 'plugin:updater|check').length;
const banner = () => document.querySelector('.update-banner');

// The download call's progress channel: the id the page registered for it.
function progressChannel(): (message: unknown) => void {
  const call = bridge.calls.find((c) => c.cmd === 'plugin:updater|download_and_install');
  if (!call) throw new Error('no download was asked for');
  const id = Number(String(call.args.onEvent).slice('qm-channel:'.length));
  let index = 0;
  return (message) => bridge.push(id, { index: index++, message });
}

describe('the periodic check', () => {
  it('checks nothing in the first 10 s, then at 10 s and every 6 hours from mounting, until stopped', async () => {
    vi.useFakeTimers();
    const stop = useUpdateCheck();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(checkInterval - 10_000 - 1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(checkInterval);
    expect(checks()).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(checkInterval * 2);
    expect(checks()).toBe(3);
  });

  it('ignores a failing automatic check: nothing changes and nothing is raised', async () => {
    vi.useFakeTimers();
    answers['plugin:updater|check'] = (call) => call.reject('the update service did not answer within 30 s');
    const stop = useUpdateCheck();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(checks()).toBe(1);
    expect(updateStore.getState()).toEqual(initialUpdateState);
    stop();
  });
});

describe('the banner', () => {
  it('offers a found update, and Later and the dismiss button put that version aside', async () => {
    render(<UpdateBanner />);
    expect(banner()).toBeNull();
    offered = offer('0.2.4');
    await act(() => checkForUpdate());
    expect(banner()?.textContent).toContain('Quillmarsh 0.2.4 is available');
    expect(screen.getByRole('button', { name: 'Update and restart' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(banner()).toBeNull();
    // A periodic check that finds the same version keeps it hidden; a newer one shows.
    await act(() => checkForUpdate());
    expect(banner()).toBeNull();
    offered = offer('0.2.5', 2);
    await act(() => checkForUpdate());
    expect(banner()?.textContent).toContain('Quillmarsh 0.2.5 is available');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(banner()).toBeNull();
  });

  it('goes when a later check no longer finds a newer version', async () => {
    render(<UpdateBanner />);
    offered = offer('0.2.4');
    await act(() => checkForUpdate());
    expect(banner()).not.toBeNull();
    offered = null;
    await act(() => checkForUpdate());
    expect(banner()).toBeNull();
    expect(updateStore.getState().checkedAt).not.toBeNull();
  });

  it.each([
    {
      description: 'a known size',
      contentLength: 10_000_000,
      chunks: [1_000_000, 1_500_000],
      shown: "Downloading 25% The app restarts when it's done.",
    },
    {
      description: 'no announced size',
      contentLength: null,
      chunks: [1_000_000, 1_500_000],
      shown: "Downloading… The app restarts when it's done.",
    },
    {
      description: 'an empty download',
      contentLength: 0,
      chunks: [],
      shown: "Downloading… The app restarts when it's done.",
    },
  ])(
    'shows the progress of $description, without buttons, and restarts when the download completes',
    async ({ contentLength, chunks, shown }) => {
      let finish: (value: unknown) => void = () => {};
      answers['plugin:updater|download_and_install'] = (call) => (finish = call.resolve);
      answers['plugin:process|restart'] = (call) => call.resolve(null);
      render(<UpdateBanner />);
      offered = offer('0.2.4', 7);
      await act(() => checkForUpdate());
      fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
      await settle();
      const download = bridge.calls.find((c) => c.cmd === 'plugin:updater|download_and_install');
      expect(download?.args.rid).toBe(7);
      const send = progressChannel();
      act(() => send({ event: 'Started', data: { contentLength } }));
      for (const chunkLength of chunks) act(() => send({ event: 'Progress', data: { chunkLength } }));
      act(() => send({ event: 'Finished' }));
      expect(banner()?.querySelector('.muted')?.textContent).toBe(shown);
      expect(screen.queryByRole('button')).toBeNull();
      expect(bridge.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(false);
      await act(async () => finish(null));
      await settle();
      expect(bridge.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(true);
    },
  );

  it('shows the failure of the download in the banner, with the dismiss button', async () => {
    answers['plugin:updater|download_and_install'] = (call) =>
      call.reject('the update signature does not match the download');
    render(<UpdateBanner />);
    offered = offer('0.2.4');
    await act(() => checkForUpdate());
    await act(() => installUpdate());
    expect(banner()?.querySelector('.error')?.textContent).toBe('the update signature does not match the download');
    expect(screen.getByRole('button', { name: 'Dismiss' })).toBeTruthy();
    // The next check that finds the update offers it again.
    await act(() => checkForUpdate());
    expect(screen.getByRole('button', { name: 'Update and restart' })).toBeTruthy();
  });

  it('keeps a running download through a check that finds another offer', async () => {
    answers['plugin:updater|download_and_install'] = () => {};
    render(<UpdateBanner />);
    offered = offer('0.2.4', 1);
    await act(() => checkForUpdate());
    void installUpdate();
    await settle();
    const send = progressChannel();
    act(() => send({ event: 'Started', data: { contentLength: 100 } }));
    act(() => send({ event: 'Progress', data: { chunkLength: 40 } }));
    offered = offer('0.2.5', 2);
    await act(() => checkForUpdate());
    expect(banner()?.textContent).toContain('Quillmarsh 0.2.4 is available');
    expect(banner()?.querySelector('.muted')?.textContent).toBe("Downloading 40% The app restarts when it's done.");
    // A second press while it runs starts nothing.
    await act(() => installUpdate());
    expect(bridge.calls.filter((c) => c.cmd === 'plugin:updater|download_and_install')).toHaveLength(1);
  });

  it('lifts the toasts above itself while it shows', async () => {
    render(
      <div>
        <UpdateBanner />
        <ToastList />
      </div>,
    );
    act(() => ui().toast('Saved', 'success'));
    offered = offer('0.2.4');
    await act(() => checkForUpdate());
    expect(document.querySelector('.update-banner ~ .toasts')).not.toBeNull();
  });
});

describe('the settings row', () => {
  const row = () => document.querySelector('.set-row') as HTMLElement;
  const description = () => row().querySelector('.set-desc')?.textContent;

  it('shows the version, and a manual check says when nothing newer exists', async () => {
    render(<UpdateSettingsRow />);
    await settle();
    expect(row().querySelector('.set-title')?.textContent).toBe('Quillmarsh 0.2.3');
    expect(description()).toBe('Quillmarsh checks its update service for new versions every few hours.');
    let answer: (value: unknown) => void = () => {};
    answers['plugin:updater|check'] = (call) => (answer = call.resolve);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    const button = screen.getByRole('button', { name: 'Checking…' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await act(async () => answer(null));
    expect(description()).toBe("You're on the latest version.");
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy();
  });

  it('says why a manual check failed', async () => {
    answers['plugin:updater|check'] = (call) => call.reject('the update service answered with status 500');
    render(<UpdateSettingsRow />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await settle();
    expect(description()).toBe("Couldn't check for updates: the update service answered with status 500");
  });

  it('brings back a version put aside with Later, and offers to install it', async () => {
    render(
      <>
        <UpdateSettingsRow />
        <UpdateBanner />
      </>,
    );
    offered = offer('0.2.4');
    await act(() => checkForUpdate());
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(banner()).toBeNull();
    expect(description()).toBe('Version 0.2.4 is available.');
    // With an update on offer the row's control is the install button; a manual check needs none to be on offer.
    act(() => updateStore.setState({ update: null }));
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await settle();
    expect(banner()?.textContent).toContain('Quillmarsh 0.2.4 is available');
    expect(screen.getAllByRole('button', { name: 'Update and restart' })).toHaveLength(2);
  });

  it('says so when the build has no update service, and offers no check', async () => {
    window.__QM_UPDATER__ = { service: false };
    render(<UpdateSettingsRow />);
    await settle();
    expect(description()).toContain('This build of Quillmarsh has no update service');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
