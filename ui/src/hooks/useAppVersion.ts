import { useEffect, useState } from 'react';
import { errorText } from '../bridge/ipc';
import { appVersion } from '../bridge/plugins';

export type VersionState = { version: string } | { error: string } | null;

// The running program's version as the shell reports it, read when the component mounts; null until it answers.
export function useAppVersion(): VersionState {
  const [state, setState] = useState<VersionState>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (version) => live && setState({ version }),
      (error) => live && setState({ error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  return state;
}

export const knownVersion = (state: VersionState) => (state && 'version' in state ? state.version : null);
