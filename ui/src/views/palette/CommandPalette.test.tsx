import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../../bridge/fakeBridge';
import type { ObjRef } from '../../bridge/types';
import { onGlobalKey } from '../../frame/startFrame';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { CommandPalette } from './CommandPalette';
import { slots } from './slots';
import { kind, report } from './paletteFixtures';

const noActions = (): [] => [];
const input = () => screen.getByPlaceholderText('Type a resource, cluster, namespace or command…') as HTMLInputElement;
const active = () => document.querySelector('.pal-item.active .pal-label')?.textContent;
const labels = () => [...document.querySelectorAll('.pal-label')].map((label) => label.textContent);
const key = (name: string, extra: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(input(), { key: name, ...extra });
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });

beforeEach(() => {
  new FakeBridge().install().answer = (call) => call.resolve([]);
  resetUiStore({ report: report('dev', 'stage'), view: 'overview', paletteOpen: true });
  window.addEventListener('keydown', onGlobalKey);
});
afterEach(() => {
  window.removeEventListener('keydown', onGlobalKey);
  cleanup();
  delete window.__QM_IPC__;
});

describe('CommandPalette', () => {
  it('opens with an empty, focused query on the first item; typing, Enter switches the kind and closes', () => {
    render(<CommandPalette actionsFor={noActions} />);
    expect(document.activeElement).toBe(input());
    expect(active()).toBe('Pods');
    type('deploy');
    expect(active()).toBe('Deployments');
    key('Enter');
    expect(ui().paletteOpen).toBe(false);
    expect(ui().kind.kind).toBe('Deployment');
    expect(document.querySelector('.palette')).toBeNull();
  });

  it('moves with the arrows, Ctrl+N and Ctrl+P within the list, and stays open on Ctrl+P at the top', () => {
    render(<CommandPalette actionsFor={noActions} />);
    type('set');
    const count = labels().length;
    expect(count).toBeGreaterThan(3);
    for (let i = 0; i < count + 2; i++) key('ArrowDown');
    expect(active()).toBe(labels()[count - 1]);
    key('p', { ctrlKey: true });
    expect(active()).toBe(labels()[count - 2]);
    key('n', { ctrlKey: true });
    expect(active()).toBe(labels()[count - 1]);
    for (let i = 0; i < count + 2; i++) key('ArrowUp');
    key('p', { ctrlKey: true });
    expect(active()).toBe(labels()[0]);
    expect(ui().paletteOpen).toBe(true);
    // Ctrl+K still closes it through the frame's toggle.
    key('k', { ctrlKey: true });
    expect(ui().paletteOpen).toBe(false);
  });

  it('without results says so; ArrowDown selects nothing and Enter does nothing', () => {
    render(<CommandPalette actionsFor={noActions} />);
    type('qqzzx');
    expect(screen.getByText('No results').className).toBe('empty-small');
    key('ArrowDown');
    key('Enter');
    expect(ui()).toMatchObject({ paletteOpen: true, view: 'overview', kind: { kind: 'Pod' } });
    type('');
    expect(active()).toBe('Pods');
  });

  it('a new query starts at its first item; the pointer makes an item active and a click performs it', () => {
    render(<CommandPalette actionsFor={noActions} />);
    key('ArrowDown');
    key('ArrowDown');
    expect(active()).toBe('StatefulSets');
    type('s');
    expect(active()).toBe(labels()[0]);
    const stage = [...document.querySelectorAll('.pal-item')].find((item) => item.textContent === 'Clusterstage')!;
    fireEvent.mouseMove(stage);
    expect(active()).toBe('stage');
    fireEvent.click(stage);
    expect(ui()).toMatchObject({ paletteOpen: false, view: 'resources', contexts: ['stage'] });
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    render(<CommandPalette actionsFor={noActions} />);
    fireEvent.mouseDown(document.querySelector('.palette')!);
    expect(ui().paletteOpen).toBe(true);
    fireEvent.mouseDown(document.querySelector('.overlay')!);
    expect(ui().paletteOpen).toBe(false);
    act(() => ui().set({ paletteOpen: true }));
    key('Escape');
    expect(ui().paletteOpen).toBe(false);
  });

  it('keeps its items while open; what is selected meanwhile appears at the next opening', () => {
    const pod: ObjRef = { context: 'dev', kind: kind('', 'Pod', 'pods'), namespace: 'web', name: 'web-0' };
    const actionsFor = (ref: ObjRef) => [{ id: 'logs', label: `Logs of ${ref.name}`, shortcut: 'L', run: () => {} }];
    act(() => ui().set({ view: 'resources', contexts: ['dev'] }));
    render(<CommandPalette actionsFor={actionsFor} />);
    act(() => ui().select('dev/web/web-0', pod));
    expect(labels()).not.toContain('Logs of web-0');
    act(() => ui().set({ paletteOpen: false }));
    act(() => ui().set({ paletteOpen: true }));
    expect(active()).toBe('Logs of web-0');
    expect(document.querySelector('.pal-item.active')?.textContent).toBe('Action · web-0Logs of web-0L');
  });

  it("the palette in its slot offers the selected row's actions; Enter on one runs it", () => {
    const Palette = slots!.palette!;
    const deployment: ObjRef = {
      context: 'dev',
      kind: kind('apps', 'Deployment', 'deployments'),
      namespace: 'web',
      name: 'api',
    };
    act(() => {
      ui().set({ view: 'resources', contexts: ['dev'] });
      ui().select('dev|u1', deployment);
    });
    render(<Palette />);
    expect(labels().slice(0, 8)).toEqual([
      'Details',
      'Edit YAML',
      'Events',
      'Scale…',
      'Rollout restart',
      'Copy name',
      'Delete',
      'Pods',
    ]);
    type('rollout');
    expect(active()).toBe('Rollout restart');
    key('Enter');
    expect(ui().paletteOpen).toBe(false);
    expect(ui().confirm?.title).toBe('Restart deployment/api in web?');
  });
});
