import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { AboutDialog } from './AboutDialog';
import { helpKeySectionsFor } from './helpContent';
import { HelpDialog } from './HelpDialog';
import { WhatsNewDialog } from './WhatsNewDialog';
import { useWhatsNewCheck } from './whatsNewCheck';

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = { 'plugin:app|version': (call) => call.resolve('0.2.3') };
  bridge.answer = (call) => answers[call.cmd]?.(call);
  resetUiStore();
});
afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const shownVersions = () => [...document.querySelectorAll('.wn-version')].map((pill) => pill.textContent);
const overlay = () => document.querySelector('.overlay') as HTMLElement;

describe("What's new", () => {
  it.each([
    {
      description: 'after an update from 0.2.1',
      whatsNew: '0.2.1',
      title: "What's new in Quillmarsh 0.2.3",
      versions: ['0.2.3', '0.2.2'],
    },
    {
      description: 'from Settings, every version',
      whatsNew: '',
      title: "What's new",
      versions: ['0.2.3', '0.2.2', '0.2.1', '0.2.0', '0.1.2', '0.1.1', '0.1.0'],
    },
  ])('$description', async ({ whatsNew, title, versions }) => {
    resetUiStore({ whatsNew });
    render(<WhatsNewDialog />);
    await settle();
    expect(screen.getByRole('dialog', { name: "What's new" })).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe(title);
    expect(shownVersions()).toEqual(versions);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close');
  });

  it('stops at the running version, and closes on Escape, the close button and a press outside', async () => {
    answers['plugin:app|version'] = (call) => call.resolve('0.2.1');
    const closers = [
      () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }),
      () => fireEvent.click(screen.getByRole('button', { name: 'Close' })),
      () => fireEvent.mouseDown(overlay()),
    ];
    for (const close of closers) {
      act(() => ui().set({ whatsNew: '0.1.1' }));
      render(<WhatsNewDialog />);
      await settle();
      expect(shownVersions()).toEqual(['0.2.1', '0.2.0', '0.1.2']);
      fireEvent.mouseDown(screen.getByRole('dialog'));
      expect(ui().whatsNew).toBe('0.1.1');
      close();
      expect(ui().whatsNew).toBeNull();
      cleanup();
    }
  });
});

describe('the check at start', () => {
  it.each([
    { description: 'an update opens the notes and records the version', seen: '0.2.1', whatsNew: '0.2.1' },
    { description: 'a first run opens nothing and records the version', seen: '', whatsNew: null },
    { description: 'a downgrade opens nothing and records the older version', seen: '0.3.0', whatsNew: null },
  ])('$description', async ({ seen, whatsNew }) => {
    resetUiStore({ seenVersion: seen });
    useWhatsNewCheck();
    await settle();
    expect(ui().whatsNew).toBe(whatsNew);
    expect(ui().seenVersion).toBe('0.2.3');
  });

  it('drops an answer that comes after its stop, and a failed version read changes nothing', async () => {
    resetUiStore({ seenVersion: '0.2.1' });
    useWhatsNewCheck()();
    await settle();
    expect(ui().seenVersion).toBe('0.2.1');
    answers['plugin:app|version'] = (call) => call.reject('no version');
    useWhatsNewCheck();
    await settle();
    expect(ui()).toMatchObject({ seenVersion: '0.2.1', whatsNew: null });
  });
});

describe('About', () => {
  it("shows the version from the shell and opens the maker's site and mail", async () => {
    answers['plugin:opener|open_url'] = (call) => call.resolve(null);
    resetUiStore({ aboutOpen: true });
    render(<AboutDialog />);
    expect(document.querySelector('.about-version')?.textContent).toBe('Version …');
    await settle();
    expect(screen.getByRole('dialog', { name: 'About Quillmarsh' }).querySelector('.about-version')?.textContent).toBe(
      'Version 0.2.3',
    );
    expect(document.querySelector('.about-legal')?.textContent).toMatch(
      /Kubernetes is a registered trademark of The Linux Foundation\.$/,
    );
    fireEvent.click(screen.getByRole('button', { name: 'quillmarsh.app' }));
    fireEvent.click(screen.getByRole('button', { name: 'Contact' }));
    const urls = bridge.calls.filter((call) => call.cmd === 'plugin:opener|open_url').map((call) => call.args.url);
    expect(urls).toEqual(['https://quillmarsh.app', 'mailto:hello@quillmarsh.app']);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(ui().aboutOpen).toBe(false);
  });

  it('says when the version cannot be read, and a link that fails to open is an error toast', async () => {
    answers['plugin:app|version'] = (call) => call.reject('version unavailable');
    answers['plugin:opener|open_url'] = (call) => call.reject('not allowed to open it');
    resetUiStore({ aboutOpen: true });
    render(<AboutDialog />);
    await settle();
    expect(document.querySelector('.about-version')?.textContent).toBe('Version unknown (version unavailable)');
    fireEvent.click(screen.getByRole('button', { name: 'Contact' }));
    await settle();
    expect(ui().toasts.map(({ kind, text }) => [kind, text])).toEqual([['error', 'not allowed to open it']]);
  });
});

describe('Help', () => {
  it('shows each shortcut as key caps, takes the focus and closes on Escape', () => {
    resetUiStore({ helpOpen: true });
    render(<HelpDialog />);
    const dialog = screen.getByRole('dialog', { name: 'Quillmarsh help' });
    expect(document.activeElement).toBe(dialog);
    const palette = [...dialog.querySelectorAll('table.keys tr')][0];
    expect([...palette.querySelectorAll('kbd.key')].map((key) => key.textContent)).toEqual(['CtrlK', ':']);
    expect(palette.textContent).toBe('CtrlK or :Command palette: jump to any resource, cluster, namespace or action');
    expect([...dialog.querySelectorAll('h3')].map((heading) => heading.textContent)).toEqual([
      'Anywhere',
      'Resource table',
      'Actions on the selected row',
      'Editors and logs',
      'Tips',
    ]);
    expect(dialog.querySelectorAll('.tip')).toHaveLength(7);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(ui().helpOpen).toBe(false);
  });

  it.each([
    { description: 'elsewhere', mod: 'Ctrl', caps: ['CtrlK', 'Ctrl0', 'Ctrl1…9', 'Ctrl,', 'CtrlS'] },
    { description: 'on Apple platforms', mod: '⌘', caps: ['⌘K', '⌘0', '⌘1…9', '⌘,', '⌘S'] },
  ])('writes the modifier keys $description without a plus sign', ({ mod, caps }) => {
    const keys = helpKeySectionsFor(mod).flatMap((section) => section.rows.flatMap((row) => row.keys));
    expect(keys.filter((key) => key.startsWith(mod))).toEqual([...caps.slice(0, 4), `${mod}F`, caps[4]]);
  });
});
