// The shell's plugin commands that the page calls directly (the program's own commands go through ApiClient).
import { invoke, IpcChannel } from './ipc';

// The program's one window.
export const windowLabel = 'main';

export type WindowTheme = 'light' | 'dark';

export const appVersion = () => invoke<string>('plugin:app|version');

// null: the window frame follows the system again.
export const setWindowTheme = (value: WindowTheme | null) =>
  invoke<null>('plugin:window|set_theme', { label: windowLabel, value });

export const startDragging = () => invoke<null>('plugin:window|start_dragging', { label: windowLabel });

export const toggleMaximize = () => invoke<null>('plugin:window|internal_toggle_maximize', { label: windowLabel });

// The update on offer (with its resource handle `rid`), or null when there is none.
export const checkForUpdate = <T>() => invoke<T | null>('plugin:updater|check');

export function downloadAndInstall<T>(rid: number, onProgress: (event: T) => void): Promise<null> {
  const channel = new IpcChannel<T>();
  channel.onmessage = onProgress;
  return invoke<null>('plugin:updater|download_and_install', { onEvent: channel, rid });
}

export const restartApp = () => invoke<null>('plugin:process|restart');
