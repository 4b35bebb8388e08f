// The settings record as the core keeps it, read when the section mounts and again on each `reread`; null until the
// first answer. A failed read keeps what is shown (nothing, or the last copy): the kubeconfig's own errors show
// elsewhere. `setSettings` changes only the copy on screen.
import { useEffect, useState } from 'react';
import { api } from '../../bridge/api';
import type { Settings } from '../../bridge/types';

export interface SettingsRecord {
  settings: Settings | null;
  setSettings: (next: Settings) => void;
  reread: () => void;
}

export function useSettingsRecord(): SettingsRecord {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [reads, setReads] = useState(0);
  useEffect(() => {
    let live = true;
    api.getSettings().then(
      (answer) => live && setSettings(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [reads]);
  return { settings, setSettings, reread: () => setReads((count) => count + 1) };
}
