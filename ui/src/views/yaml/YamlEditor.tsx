import { RotateCcw, Save } from 'lucide-react';
import type { ObjRef } from '../../bridge/types';
import { modKeyLabel } from '../../catalog/keys';
import { CodeEditor } from './CodeEditor';
import { useYamlTab } from './useYamlTab';
import { canSave, isDirty } from './yamlTabState';

// The object as YAML: edit, save (Mod+S) and reload. A failed load or save keeps whatever the user typed.
export function YamlEditor({ objRef }: { objRef: ObjRef }) {
  const { state, load, save, edit } = useYamlTab(objRef);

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
      <CodeEditor value={state.edited} onChange={edit} onSave={save} />
    </div>
  );
}
