import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, type Call } from '../../bridge/fakeBridge';
import type { ContextReport, ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { resetUiStore } from '../../store/testing';
import { ApplyYamlDialog } from './ApplyYamlDialog';
import { YamlEditor } from './YamlEditor';

const ref = (context: string): ObjRef => ({
  context,
  kind: { group: '', version: 'v1', kind: 'ConfigMap', plural: 'configmaps', namespaced: true },
  namespace: 'shop',
  name: 'cfg',
});
const report = (names: string[], current?: string): ContextReport => ({
  contexts: names.map((name) => ({
    name,
    cluster: name,
    user: 'u',
    namespace: null,
    server: null,
    source: 'k',
    isCurrent: name === current,
  })),
  files: ['k'],
  errors: [],
});

// jsdom lays nothing out; the editor measures text ranges, which then have no boxes at all.
beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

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
  delete window.__QM_IPC__;
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const editor = () => EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
// As typing does: a change of the document through the editor.
const type = (text: string) =>
  act(() => editor().dispatch({ changes: { from: editor().state.doc.length, insert: text } }));
const undoLast = (length: number) =>
  act(() =>
    editor().dispatch({ changes: { from: editor().state.doc.length - length, to: editor().state.doc.length } }),
  );
const saveButton = () => screen.getByRole('button', { name: /^Sav/ }) as HTMLButtonElement;

describe('YamlEditor', () => {
  it('tracks edits against the loaded text and saves them, showing the object as stored', async () => {
    answers.get_yaml = (call) => call.resolve('data:\n  a: "1"\n');
    answers.replace_yaml = (call) => call.resolve(`${call.args.yaml}metadata:\n  resourceVersion: "8"\n`);
    render(<YamlEditor objRef={ref('dev')} />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    await settle();
    expect(saveButton().textContent).toBe('Save (CtrlS)');
    expect(saveButton().disabled).toBe(true);
    type('x');
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    undoLast(1);
    expect(screen.queryByText('Unsaved changes')).toBeNull();
    expect(saveButton().disabled).toBe(true);
    type('  b: "2"\n');
    fireEvent.click(saveButton());
    expect(saveButton().textContent).toBe('Saving…');
    await settle();
    expect(commands('replace_yaml')).toEqual([{ ...ref('dev'), yaml: 'data:\n  a: "1"\n  b: "2"\n' }]);
    expect(editor().state.doc.toString()).toBe('data:\n  a: "1"\n  b: "2"\nmetadata:\n  resourceVersion: "8"\n');
    expect(screen.queryByText('Unsaved changes')).toBeNull();
    expect(ui().toasts.map((toast) => toast.text)).toEqual(['Saved cfg']);
  });

  it('keeps the edit when a save or a reload fails, and discards it on a good reload', async () => {
    let loads = 0;
    answers.get_yaml = (call) =>
      ++loads === 2 ? call.reject('Cannot reach the API server: refused') : call.resolve('metadata:\n  name: cfg\n');
    answers.replace_yaml = (call) => call.reject('metadata.name cannot be changed');
    render(<YamlEditor objRef={ref('dev')} />);
    await settle();
    type('# mine\n');
    fireEvent.click(saveButton());
    await settle();
    expect(document.querySelector('.error-banner')?.textContent).toBe('metadata.name cannot be changed');
    expect(editor().state.doc.toString()).toBe('metadata:\n  name: cfg\n# mine\n');
    expect(ui().toasts).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await settle();
    expect(document.querySelector('.error-banner')?.textContent).toBe('Cannot reach the API server: refused');
    expect(editor().state.doc.toString()).toBe('metadata:\n  name: cfg\n# mine\n');
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await settle();
    expect(document.querySelector('.error-banner')).toBeNull();
    expect(editor().state.doc.toString()).toBe('metadata:\n  name: cfg\n');
  });

  it('asks first on a production context, and a declined question saves nothing', async () => {
    answers.get_yaml = (call) => call.resolve('a: 1\n');
    answers.replace_yaml = (call) => call.resolve('a: 2\n');
    render(<YamlEditor objRef={ref('prod-eu')} />);
    await settle();
    type('b: 2\n');
    fireEvent.click(saveButton());
    expect(ui().confirm).toMatchObject({
      title: 'Apply changes to cfg?',
      body: 'Context prod-eu looks like production.',
      confirmLabel: 'Apply',
      danger: false,
    });
    expect(ui().confirm?.typeToConfirm).toBeUndefined();
    act(() => ui().set({ confirm: null }));
    expect(commands('replace_yaml')).toEqual([]);
    fireEvent.click(saveButton());
    await act(async () => void (await ui().confirm?.onConfirm('')));
    expect(commands('replace_yaml')).toHaveLength(1);
  });
});

describe('ApplyYamlDialog', () => {
  it('applies to the cluster chosen on opening, whatever is selected meanwhile, and keeps the text', async () => {
    answers.apply_manifest = (call) => call.resolve(['configmap/example']);
    resetUiStore({
      contexts: ['beta'],
      report: report(['alpha', 'beta', 'gamma'], 'alpha'),
      namespace: 'team-a',
      applyOpen: true,
    });
    render(<ApplyYamlDialog />);
    await settle();
    const select = screen.getByRole('combobox', { name: 'Context' }) as HTMLSelectElement;
    expect(select.value).toBe('beta');
    expect(screen.getByText('namespace: team-a')).toBeTruthy();
    act(() => ui().set({ contexts: ['gamma'] }));
    expect(select.value).toBe('beta');
    act(() => ui().set({ report: report(['alpha', 'gamma'], 'alpha') }));
    expect(select.value).toBe('gamma');
    fireEvent.click(screen.getByRole('button', { name: 'Apply (server-side)' }));
    await settle();
    expect(commands('apply_manifest')).toEqual([
      {
        context: 'gamma',
        defaultNamespace: 'team-a',
        yaml: 'apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: example\ndata:\n  hello: world\n',
      },
    ]);
    expect(ui().applyOpen).toBe(false);
    expect(ui().toasts.map((toast) => toast.text)).toEqual(['Applied configmap/example']);
  });

  it('has the focus from the moment it opens, the editor once loaded, so Escape closes it at once', async () => {
    resetUiStore({ contexts: ['dev'], report: report(['dev'], 'dev'), applyOpen: true });
    render(<ApplyYamlDialog />);
    // The box, or the editor when its chunk was loaded already.
    expect(document.querySelector('.dialog.apply-yaml')?.contains(document.activeElement)).toBe(true);
    // The editor chunk loads on first use.
    await waitFor(() => expect(document.querySelector('.apply-yaml .cm-content')).not.toBeNull());
    expect(document.activeElement).toBe(document.querySelector('.apply-yaml .cm-content'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(ui().applyOpen).toBe(false);
  });

  it('shows a failure in its banner and stays open; without contexts it cannot apply', async () => {
    answers.apply_manifest = (call) => call.reject('invalid YAML: mapping values are not allowed here');
    resetUiStore({ contexts: [], report: report(['dev'], 'dev'), namespace: '', applyOpen: true });
    render(<ApplyYamlDialog />);
    await settle();
    expect(screen.getByText('namespace: from manifest / default')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Apply (server-side)' }));
    await settle();
    expect(commands('apply_manifest')[0]).toMatchObject({ context: 'dev' });
    expect(commands('apply_manifest')[0]).not.toHaveProperty('defaultNamespace');
    expect(document.querySelector('.error-banner')?.textContent).toBe(
      'invalid YAML: mapping values are not allowed here',
    );
    expect(ui().applyOpen).toBe(true);
    act(() => ui().set({ applyOpen: false, report: report([]) }));
    act(() => ui().set({ applyOpen: true }));
    expect((screen.getByRole('button', { name: 'Apply (server-side)' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
