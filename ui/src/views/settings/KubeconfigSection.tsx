import { FilePlus, Trash2 } from 'lucide-react';
import { chooseKubeconfigFile, saveKubeconfigSettings } from '../../actions/kubeconfigs';
import type { Settings } from '../../bridge/types';
import { GrantAccessButton } from '../../components/GrantAccessButton';
import { SettingsGroup, SettingsRow } from '../../components/SettingsGroup';
import { useUi } from '../../store';
import { sourceRows, withoutFile } from './kubeconfigSources';
import { useSettingsRecord } from './useSettingsRecord';

// Read afresh each time the section is shown; nothing is drawn until the settings arrive (or when reading fails).
export function KubeconfigSection() {
  const { settings, setSettings, reread } = useSettingsRecord();
  return settings && <KubeconfigSources settings={settings} onChange={setSettings} onAdded={reread} />;
}

function KubeconfigSources({
  settings,
  onChange,
  onAdded,
}: {
  settings: Settings;
  onChange: (next: Settings) => void;
  // A file was added: the record is read again, so that the file shows as added by the user.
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
        Quillmarsh reads <span className="mono">$KUBECONFIG</span>, <span className="mono">~/.kube/config</span> and the
        files below, like kubectl. Contexts with the same name are taken from the first file.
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
                <button
                  className="icon-btn"
                  aria-label={`Remove ${path}`}
                  onClick={() => save(withoutFile(settings, path))}
                >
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
        <button className="btn" onClick={() => void chooseKubeconfigFile().then((added) => added && onAdded())}>
          <FilePlus size={14} aria-hidden="true" />
          Add kubeconfig file…
        </button>
        <GrantAccessButton />
      </div>
    </>
  );
}
