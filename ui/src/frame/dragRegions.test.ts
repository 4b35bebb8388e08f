import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../bridge/fakeBridge';
import { installDragRegions } from './dragRegions';

let bridge: FakeBridge;
let uninstall: () => void;
beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.answer = (call) => call.resolve(null);
  document.body.innerHTML = `<div class="brand" data-drag-region=""><span id="name">Quillmarsh</span>
    <button id="button">b</button></div><div id="outside"></div>`;
  uninstall = installDragRegions();
});
afterEach(() => {
  uninstall();
  delete window.__QM_IPC__;
  document.body.innerHTML = '';
});

const on = (id: string, type: string, init: MouseEventInit = {}) =>
  document.getElementById(id)!.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, detail: 1, ...init }));

describe('drag regions', () => {
  it.each([
    {
      description: 'a press in the region drags the window',
      id: 'name',
      type: 'mousedown',
      init: {},
      cmd: 'plugin:window|start_dragging',
    },
    {
      description: 'a double click toggles maximising',
      id: 'name',
      type: 'dblclick',
      init: {},
      cmd: 'plugin:window|internal_toggle_maximize',
    },
    {
      description: "a press on a control in the region is the control's",
      id: 'button',
      type: 'mousedown',
      init: {},
      cmd: null,
    },
    { description: 'a press outside the region does nothing', id: 'outside', type: 'mousedown', init: {}, cmd: null },
    { description: 'a right press does not drag', id: 'name', type: 'mousedown', init: { button: 2 }, cmd: null },
    {
      description: 'the second press of a double click does not drag',
      id: 'name',
      type: 'mousedown',
      init: { detail: 2 },
      cmd: null,
    },
  ])('$description', ({ id, type, init, cmd }) => {
    on(id, type, init);
    expect(bridge.calls.map((call) => call.cmd)).toEqual(cmd ? [cmd] : []);
  });
});
