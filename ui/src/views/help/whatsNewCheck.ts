import { appVersion } from '../../bridge/plugins';
import { ui } from '../../store';
import { ReleaseNotes, whatsNewAtStart } from './releaseNotes';

// Run once when the frame mounts (its "releaseNotes" start-up task): after an update, the notes of the versions
// the user has not seen open by themselves. Returns its stop, which drops an answer still on its way.
export function useWhatsNewCheck(): () => void {
  let stopped = false;
  appVersion().then(
    (version) => {
      if (stopped) return;
      const { open, seen } = whatsNewAtStart(ReleaseNotes, version, ui().seenVersion);
      if (open !== null) ui().set({ whatsNew: open });
      if (seen !== null) ui().set({ seenVersion: seen });
    },
    // Without the running version there is nothing to compare; the next start asks again.
    () => {},
  );
  return () => {
    stopped = true;
  };
}
