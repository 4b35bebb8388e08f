// The update on offer and what the banner shows: a small store of its own, never persisted. The updater plugin
// does the checking, downloading, verifying and installing; this is the page's side of it.
import { createStore, useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { errorText } from '../../bridge/ipc';
import { checkForUpdate as askForUpdate, downloadAndInstall, restartApp } from '../../bridge/plugins';

// The updater's record of a newer version, under the resource handle the download names it by.
export interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type UpdatePhase =
  | { state: 'idle' }
  | { state: 'available' }
  | { state: 'downloading'; done: number; total?: number }
  | { state: 'error'; message: string };

// The download's progress events as the updater sends them.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateState {
  update: UpdateRecord | null;
  phase: UpdatePhase;
  dismissed: string | null;
  checkedAt: number | null;
}

export const initialUpdateState: UpdateState = {
  update: null,
  phase: { state: 'idle' },
  dismissed: null,
  checkedAt: null,
};

export const updateStore = createStore<UpdateState>(() => ({ ...initialUpdateState }));

export const useUpdateShallow = <T extends object>(selector: (state: UpdateState) => T): T =>
  useStore(updateStore, useShallow(selector));
export const useUpdate = <T>(selector: (state: UpdateState) => T): T => useStore(updateStore, selector);

// Asks the updater once. A failure reaches the caller and changes nothing. While a download runs, the offer being
// downloaded and its progress stay as they are: a check never restarts or hides a running download.
export async function checkForUpdate(): Promise<UpdateRecord | null> {
  const update = await askForUpdate<UpdateRecord>();
  const checkedAt = Date.now();
  if (updateStore.getState().phase.state === 'downloading') {
    updateStore.setState({ checkedAt });
  } else {
    updateStore.setState(update ? { update, checkedAt, phase: { state: 'available' } } : { update, checkedAt });
  }
  return update;
}

let installing = false;

// Downloads and installs the offered update, then restarts into it. A second press while one runs does nothing.
export async function installUpdate(): Promise<void> {
  const { update } = updateStore.getState();
  if (!update || installing) return;
  installing = true;
  let done = 0;
  const onProgress = (event: DownloadEvent) => {
    if (event.event === 'Started') {
      done = 0;
      const total = event.data.contentLength ?? undefined;
      updateStore.setState({ phase: { state: 'downloading', done: 0, total } });
    } else if (event.event === 'Progress') {
      done += event.data.chunkLength;
      const { phase } = updateStore.getState();
      const total = phase.state === 'downloading' ? phase.total : undefined;
      updateStore.setState({ phase: { state: 'downloading', done, total } });
    }
  };
  try {
    await downloadAndInstall<DownloadEvent>(update.rid, onProgress);
    await restartApp();
  } catch (error) {
    updateStore.setState({ phase: { state: 'error', message: errorText(error) } });
  } finally {
    installing = false;
  }
}

// The "Later" and dismiss buttons: this version stays hidden until a manual check or a newer version.
export function dismissUpdate() {
  const { update } = updateStore.getState();
  if (update) updateStore.setState({ dismissed: update.version });
}

// The whole number nearest to the downloaded share, while the size is known; otherwise none.
export function downloadPercent(phase: UpdatePhase): number | null {
  if (phase.state !== 'downloading' || !phase.total) return null;
  return Math.round((phase.done / phase.total) * 100);
}

// The shell says whether this build has an update service at all.
declare global {
  interface Window {
    __QM_UPDATER__?: { service: boolean };
  }
}
export const hasUpdateService = () => window.__QM_UPDATER__?.service === true;
