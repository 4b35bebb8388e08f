import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { KindRef, ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { ActionsMenu } from './ActionsMenu';
import { DetailPanel } from './DetailPanel';
import { panelWidth } from './resizer';
import { tabBodies } from './tabBodies';

const kind = (group: string, name: string, namespaced: boolean): KindRef => ({
  group,
  version: 'v1',
  kind: name,
  plural: `${name.toLowerCase()}s`,
  namespaced,
});
const pod: ObjRef = { context: 'gke_proj_zone_shop', kind: kind('', 'Pod', true), namespace: 'web', name: 'web-0' };
const node: ObjRef = { context: 'dev', kind: kind('', 'Node', false), name: 'node-a' };

let bridge: FakeBridge;
let answers: Record<string, (call: Call) => void>;
beforeEach(() => {
  bridge = new FakeBridge().install();
  answers = {};
  bridge.answer = (call) => answers[call.cmd]?.(call);
  resetUiStore({ view: 'resources', contexts: ['dev', 'gke_proj_zone_shop'] });
});
afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
  document.body.classList.remove('resizing');
});

const menuLabels = () => [...document.querySelectorAll('.menu button')].map((entry) => entry.textContent);
const tabLabels = () => [...document.querySelectorAll('nav.tabs button')].map((tab) => tab.textContent);

describe('DetailPanel', () => {
  it('names the object in its header and offers the tabs of its kind', () => {
    act(() => ui().openDetail(pod));
    render(<DetailPanel />);
    const head = document.querySelector('.detail-head')!;
    expect(head.querySelector('.kind-tag')?.textContent).toBe('Pod');
    expect(head.querySelector('.obj-name')?.getAttribute('title')).toBe('web-0');
    expect(head.querySelector('.detail-title .muted')?.textContent).toBe('shop / web');
    expect(tabLabels()).toEqual(['Overview', 'Resources', 'YAML', 'Logs', 'Shell', 'Events']);
    expect(document.querySelector('nav.tabs .active')?.textContent).toBe('Overview');

    fireEvent.click(screen.getByRole('button', { name: 'Actions ▾' }));
    expect(menuLabels()).toEqual(['Copy name', 'Delete']);

    act(() => ui().openDetail(node));
    expect(head.querySelector('.detail-title .muted')?.textContent).toBe('dev');
    expect(tabLabels()).toEqual(['Overview', 'YAML', 'Events']);
    expect(menuLabels()).toEqual(['Cordon', 'Uncordon', 'Copy name', 'Delete']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Cordon' }));
    expect(bridge.calls.filter((call) => call.cmd === 'set_cordon').map((call) => call.args)).toEqual([
      { context: 'dev', name: 'node-a', cordon: true },
    ]);
    expect(document.querySelector('.menu')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Events' }));
    expect(ui().detail?.tab).toBe('events');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(ui().detail).toBeNull();
  });

  it('a tab nobody provides a body for stays empty; the overview reads the object', () => {
    // Every tab of the tree has a provider: take the Resources tab's away for this case.
    const resources = tabBodies.resources;
    delete tabBodies.resources;
    try {
      answers.get_object = () => {};
      act(() => ui().openDetail(pod, 'resources'));
      render(<DetailPanel />);
      expect(document.querySelector('.detail-body')?.textContent).toBe('');
      expect(bridge.calls.filter((call) => call.cmd !== 'get_object')).toHaveLength(0);
      expect(bridge.calls.filter((call) => call.cmd === 'get_object')).toHaveLength(0);
      act(() => ui().setDetailTab('overview'));
      expect(document.querySelector('.detail-body')?.textContent).toBe('Loading…');
      expect(bridge.calls.filter((call) => call.cmd === 'get_object').map((call) => call.args.name)).toEqual(['web-0']);
    } finally {
      tabBodies.resources = resources;
    }
  });

  it("gives a pod's Resources tab its usage history", () => {
    act(() => ui().openDetail(pod, 'resources'));
    render(<DetailPanel />);
    expect(document.querySelector('.detail-body')?.textContent).toBe('Loading…');
    expect(bridge.calls.filter((call) => call.cmd === 'pod_history').map((call) => call.args)).toEqual([
      { context: 'gke_proj_zone_shop', namespace: 'web', name: 'web-0', seconds: 3600 },
    ]);
  });
});

describe('the resizer', () => {
  it.each([
    { window: 1000, x: 0, width: 580 },
    { window: 1000, x: 1200, width: 380 },
    { window: 1000, x: 400, width: 580 },
    { window: 1000, x: 500, width: 500 },
    { window: 700, x: 0, width: 380 },
    { window: 700, x: 350, width: 380 },
    { window: 700, x: 900, width: 380 },
  ])('in a $window px window, the pointer at $x gives $width px', ({ window: inner, x, width }) => {
    expect(panelWidth(inner, x)).toBe(width);
  });

  const drag = (x: number, buttons = 1) => fireEvent.mouseMove(window, { clientX: x, buttons });
  const shownWidth = () => (document.querySelector('section.detail') as HTMLElement).style.width;

  it('opens no wider than the window leaves room for beside the table', () => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(960);
    act(() => ui().openDetail(pod));
    render(<DetailPanel />);
    expect(shownWidth()).toBe('540px');
    expect(ui().detailWidth).toBe(560);
  });

  it('follows the window as it is resized and is whole again in a wide one; the stored width stays', () => {
    const inner = vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1440);
    act(() => ui().set({ detailWidth: 900 }));
    act(() => ui().openDetail(pod));
    render(<DetailPanel />);
    expect(shownWidth()).toBe('900px');
    for (const [windowWidth, shown] of [
      [960, '540px'],
      [700, '380px'],
      [1600, '900px'],
      [1200, '780px'],
    ] as const) {
      inner.mockReturnValue(windowWidth);
      act(() => void window.dispatchEvent(new Event('resize')));
      expect(shownWidth(), `in a ${windowWidth} px window`).toBe(shown);
    }
    expect(ui().detailWidth).toBe(900);
  });

  it.each([
    { ending: 'a release', end: () => fireEvent.mouseUp(window) },
    { ending: 'the window losing the focus', end: () => fireEvent.blur(window) },
    { ending: 'a cancelled pointer', end: () => fireEvent(window, new Event('pointercancel')) },
    { ending: 'a move with the button up (released outside the window)', end: () => drag(100, 0) },
  ])('follows the pointer until $ending', ({ end }) => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1000);
    act(() => ui().openDetail(pod));
    render(<DetailPanel />);
    fireEvent.mouseDown(document.querySelector('.resizer')!, { button: 0 });
    expect(document.body.classList.contains('resizing')).toBe(true);
    drag(300);
    expect(ui().detailWidth).toBe(580);
    drag(550);
    expect(ui().detailWidth).toBe(450);
    expect(shownWidth()).toBe('450px');
    end();
    expect(document.body.classList.contains('resizing')).toBe(false);
    drag(600);
    expect(ui().detailWidth).toBe(450);
  });
});

describe('ActionsMenu', () => {
  const run = { copy: vi.fn(), delete: vi.fn() };
  const actions = [
    { id: 'copy', label: 'Copy name', run: run.copy },
    { id: 'delete', label: 'Delete', danger: true, run: run.delete },
  ];
  const toggle = () => screen.getByRole('button', { name: 'Actions ▾' });
  const menu = () => document.querySelector('.menu.right');

  it('lists the actions, runs a clicked one and closes', () => {
    render(<ActionsMenu actions={actions} />);
    expect(menu()).toBeNull();
    fireEvent.click(toggle());
    const entries = within(menu() as HTMLElement).getAllByRole('menuitem');
    expect(entries.map((entry) => [entry.textContent, entry.className])).toEqual([
      ['Copy name', ''],
      ['Delete', 'danger'],
    ]);
    // A press on an entry keeps the focus where it is, so the menu's blur does not close it before the click.
    expect(fireEvent.mouseDown(entries[1])).toBe(false);
    fireEvent.click(entries[1]);
    expect(run.delete).toHaveBeenCalledOnce();
    expect(menu()).toBeNull();
  });

  it.each([
    { closing: 'a press outside', close: () => fireEvent.mouseDown(document.body) },
    { closing: 'Escape', close: () => fireEvent.keyDown(document.body, { key: 'Escape' }) },
    { closing: 'another click of its button', close: () => fireEvent.click(toggle()) },
  ])('closes on $closing', ({ close }) => {
    render(<ActionsMenu actions={actions} />);
    fireEvent.click(toggle());
    expect(menu()).not.toBeNull();
    act(close);
    expect(menu()).toBeNull();
  });

  it('keeps Escape from what is behind it while open', () => {
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    try {
      render(<ActionsMenu actions={actions} />);
      fireEvent.click(toggle());
      fireEvent.keyDown(document.body, { key: 'Escape' });
      expect(behind).not.toHaveBeenCalled();
      fireEvent.keyDown(document.body, { key: 'Escape' });
      expect(behind).toHaveBeenCalledOnce();
    } finally {
      window.removeEventListener('keydown', behind);
    }
  });

  it('closes shortly after its button loses the focus', () => {
    vi.useFakeTimers();
    try {
      render(<ActionsMenu actions={actions} />);
      fireEvent.click(toggle());
      fireEvent.blur(toggle());
      expect(menu()).not.toBeNull();
      act(() => vi.advanceTimersByTime(150));
      expect(menu()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
