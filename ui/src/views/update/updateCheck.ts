import { checkForUpdate } from './updateStore';

export const firstCheckDelay = 10_000;
export const checkInterval = 21_600_000;

// The frame's "updateCheck" start-up task: a check 10 s after the frame mounts and every 6 hours from mounting.
// These automatic checks fail silently; a manual one in the settings says why. Returns the stop of both timers.
export function useUpdateCheck(): () => void {
  const quietly = () => void checkForUpdate().catch(() => {});
  const first = setTimeout(quietly, firstCheckDelay);
  const every = setInterval(quietly, checkInterval);
  return () => {
    clearTimeout(first);
    clearInterval(every);
  };
}
