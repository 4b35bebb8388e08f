import { FilePlus, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api } from '../../bridge/api';
import { openDialog } from '../../bridge/ipc';
import type { Settings } from '../../bridge/types';
import { SettingsGroup, SettingsRow } from '../../components/SettingsGroup';
import { ui, useUi } from '../../store';
import { GrantAccessButton } from './GrantAccessButton';
import { grantAccessAndReload, saveKubeconfigSettings, sourceRows, withoutFile } from './kubeconfigSources';

// The core adds a chosen file to the record; `onAdded` reads it again, so the new file shows as added by the user.
async function addFile(onAdded: () => void) {
  try {
    const chosen = await openDialog({ multiple: false, directory: false, title: 'Choose a kubeconfig file' });
    if (typeof chosen === 'string' && (await grantAccessAndReload(chosen))) onAdded();
  } catch (error) {
    ui().toastError(error);
  }
}

// Read afresh each time the section is shown; nothing is drawn until the settings arrive (or when reading fails).
export function KubeconfigSection() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [reads, setReads] = useState(0);
  useEffect(() => {
    let live = true;
    api.getSettings().then(
      (answer) => live && setSettings(answer),
      () => {}, // the section stays empty (or keeps the copy it has); the kubeconfig's own errors show elsewhere
    );
    return () => {
      live = false;
    };
  }, [reads]);
  const reread = () => setReads((count) => count + 1);
  return settings && <KubeconfigSources settings={settings} onChange={setSettings} onAdded={reread} />;
}

function KubeconfigSources({ settings, onChange, onAdded }: {
  settings: Settings;
  onChange: (next: Settings) => void;
  onAdded: () => void;
}) {
  const report = useUi((state) => state.report);
  // The copy on screen takes the new value at once and keeps it even when saving fails.
  const save = (next: Settings) => {
    onChange(next);
    void saveKubeconfigSettings(next);
  };
  return (
    <>
      <p className="set-intro">
        Quillmarsh reads <span className="mono">$KUBECONFIG</span>, <span className="mono">~/.kube/config</span> and
        the files below, like kubectl. Contexts with the same name are taken from the first file.
      </p>
      <SettingsGroup title="Sources">
        <SettingsRow
          title="Scan ~/.kube"
          description="Also load every kubeconfig file found in the ~/.kube folder."
          control={
            <input
              type="checkbox"
              className="switch"
              aria-label="Scan ~/.kube"
              checked={settings.scanKubeDir}
              onChange={(event) => save({ ...settings, scanKubeDir: event.target.checked })}
            />
          }
        />
        {sourceRows(report, settings).map(({ path, added }) => (
          <SettingsRow
            key={path}
            title={<span className="mono set-sub">{path}</span>}
            description={added ? 'Added by you' : 'Found automatically'}
            control={
              added && (
                <button className="icon-btn" aria-label={`Remove ${path}`} onClick={() => save(withoutFile(settings, path))}>
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              )
            }
          />
        ))}
      </SettingsGroup>
      {report?.errors.map((error) => (
        <div className="error small" key={error}>
          {error}
        </div>
      ))}
      <div className="row-gap">
        <button className="btn" onClick={() => void addFile(onAdded)}>
          <FilePlus size={14} aria-hidden="true" />
          Add kubeconfig file…
        </button>
        <GrantAccessButton />
      </div>
    </>
  );
}
