import { useState } from 'react';
import { errorText } from '../../bridge/ipc';
import { SettingsRow } from '../../components/SettingsGroup';
import { knownVersion, useAppVersion } from '../../hooks/useAppVersion';
import { checkForUpdate, hasUpdateService, installUpdate, updateStore, useUpdate } from './updateStore';

const idleText = 'Quillmarsh checks its update service for new versions every few hours.';
const noServiceText =
  "This build of Quillmarsh has no update service: it is updated through your system's package " +
  'manager or by installing a new download.';

// The settings' update row: the running version, a manual check, and the offer of a newer version.
export function UpdateSettingsRow() {
  const version = knownVersion(useAppVersion());
  const update = useUpdate((s) => s.update);
  const [message, setMessage] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const service = hasUpdateService();

  const check = async () => {
    setMessage(null);
    setChecking(true);
    try {
      const found = await checkForUpdate();
      // A version put aside with "Later" shows its banner again after a manual check.
      updateStore.setState({ dismissed: null });
      setMessage(found ? null : "You're on the latest version.");
    } catch (error) {
      setMessage(`Couldn't check for updates: ${errorText(error)}`);
    } finally {
      setChecking(false);
    }
  };

  const description =
    message ?? (update ? `Version ${update.version} is available.` : service ? idleText : noServiceText);
  const control = update ? (
    <button className="btn primary" onClick={() => void installUpdate()}>
      Update and restart
    </button>
  ) : service ? (
    <button className="btn" disabled={checking} onClick={() => void check()}>
      {checking ? 'Checking…' : 'Check for updates'}
    </button>
  ) : undefined;
  return (
    <SettingsRow title={version ? `Quillmarsh ${version}` : 'Quillmarsh'} description={description} control={control} />
  );
}
