import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { applyManifest } from '../../actions/manifests';
import { errorText } from '../../bridge/ipc';
import { Modal } from '../../components/Modal';
import { ui, useUi } from '../../store';
import { defaultApplyTarget, keptApplyTarget } from './applyTarget';
import './yaml.css';

const CodeEditor = lazy(() => import('./editorChunk').then((chunk) => ({ default: chunk.CodeEditor })));

export const sampleManifest = 'apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: example\ndata:\n  hello: world\n';

// The manifest outlives the dialog: closing and opening it again shows what was written before.
let manifest = sampleManifest;

export function ApplyYamlDialog() {
  const open = useUi((state) => state.applyOpen);
  return open ? <ApplyYamlBox /> : null;
}

function ApplyYamlBox() {
  const report = useUi((state) => state.report);
  const selected = useUi((state) => state.contexts);
  const namespace = useUi((state) => state.namespace);
  const [text, setText] = useState(manifest);
  // Chosen as the dialog opens; afterwards only the user, or the chosen context's disappearance, changes it.
  const [target, setTarget] = useState(() => defaultApplyTarget(ui().contexts, ui().report));
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);
  useEffect(() => setTarget((current) => keptApplyTarget(current, selected, report)), [selected, report]);

  const close = () => ui().set({ applyOpen: false });
  const blocked = busy || target === null;
  const latest = useRef({ text, target, blocked, namespace });
  useLayoutEffect(() => {
    latest.current = { text, target, blocked, namespace };
  });

  const apply = useCallback(async () => {
    const { text: yaml, target: context, blocked: refused, namespace: ns } = latest.current;
    if (refused || context === null) return;
    setBusy(true);
    // A second Mod+S before the next render must find the dialog busy already.
    latest.current.blocked = true;
    try {
      await applyManifest(context, yaml, ns);
      ui().set({ applyOpen: false });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  }, []);

  const onChange = useCallback((value: string) => {
    manifest = value;
    setText(value);
  }, []);

  return (
    // The box holds the focus while the editor loads, and the editor takes it once there: Escape closes the dialog
    // from the moment it opens.
    <Modal className="wide tall apply-yaml" label="Apply YAML" onClose={close} focusSelf>
      <div className="dialog-head">
        <h2>Apply YAML</h2>
        <select aria-label="Context" value={target ?? ''} onChange={(event) => setTarget(event.target.value)}>
          {(report?.contexts ?? []).map((context) => (
            <option key={context.name} value={context.name}>
              {context.name}
            </option>
          ))}
        </select>
        <span className="muted small">namespace: {namespace ? namespace : 'from manifest / default'}</span>
      </div>
      {error !== undefined && <div className="error-banner">{error}</div>}
      <Suspense fallback={<div className="code" />}>
        <CodeEditor value={text} onChange={onChange} onSave={() => void apply()} autoFocus />
      </Suspense>
      <div className="dialog-actions">
        <button className="btn" onClick={close}>
          Cancel
        </button>
        <button className="btn primary" disabled={blocked} onClick={() => void apply()}>
          {busy ? 'Applying…' : 'Apply (server-side)'}
        </button>
      </div>
    </Modal>
  );
}
