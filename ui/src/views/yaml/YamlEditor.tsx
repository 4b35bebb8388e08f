import { RotateCcw, Save } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import type { ObjRef } from '../../bridge/types';
import { modKeyLabel } from '../../catalog/keys';
import { isProduction, ui } from '../../store';
import { CodeEditor } from './CodeEditor';
import { canSave, initialYamlTab, isDirty, yamlTabReducer } from './yamlTabState';

// The object as YAML: edit, save (Mod+S) and reload. A failed load or save keeps whatever the user typed.
export function YamlEditor({ objRef }: { objRef: ObjRef }) {
  const [state, dispatch] = useReducer(yamlTabReducer, initialYamlTab);
  // Saving reads the state at the moment it runs (after a confirmation, say), not as it was rendered.
  const current = useRef(state);
  useLayoutEffect(() => {
    current.current = state;
  });

  const load = useCallback(async () => {
    try {
      dispatch({ type: 'loaded', text: await api.getYaml(objRef) });
    } catch (error) {
      dispatch({ type: 'loadFailed', error: errorText(error) });
    }
  }, [objRef]);
  useEffect(() => void load(), [load]);

  const write = useCallback(async () => {
    if (!canSave(current.current)) return;
    const sent = current.current.edited;
    dispatch({ type: 'saving' });
    // A second Mod+S before the next render must find the save running already.
    current.current = { ...current.current, saving: true };
    try {
      const stored = await api.replaceYaml(objRef, sent);
      dispatch({ type: 'saved', sent, stored });
      ui().toast(`Saved ${objRef.name}`, 'success');
    } catch (error) {
      dispatch({ type: 'saveFailed', error: errorText(error) });
    }
  }, [objRef]);

  const save = useCallback(() => {
    if (!canSave(current.current)) return;
    if (!isProduction(objRef.context)) return void write();
    ui().ask({
      title: `Apply changes to ${objRef.name}?`,
      body: `Context ${objRef.context} looks like production.`,
      confirmLabel: 'Apply',
      danger: false,
      onConfirm: write,
    });
  }, [objRef, write]);

  const onChange = useCallback((text: string) => dispatch({ type: 'edited', text }), []);

  if (state.loaded === undefined && state.error === undefined) return <div className="pad muted">Loading…</div>;
  const dirty = isDirty(state);
  return (
    <div className="yaml-tab">
      <div className="subbar">
        <button className="btn small primary" disabled={!canSave(state)} onClick={save}>
          <Save size={12} />
          {state.saving ? 'Saving…' : `Save (${modKeyLabel}S)`}
        </button>
        <button className="btn small" title="Discard changes and reload" onClick={() => void load()}>
          <RotateCcw size={12} /> Reload
        </button>
        {dirty && <span className="muted small">Unsaved changes</span>}
      </div>
      {state.error !== undefined && <div className="error-banner">{state.error}</div>}
      <CodeEditor value={state.edited} onChange={onChange} onSave={save} />
    </div>
  );
}
