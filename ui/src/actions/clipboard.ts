// Copies to the web view's clipboard. A refused copy is reported, so that the user never pastes something stale
// believing it was copied.
import { errorText } from '../bridge/ipc';
import { ui } from '../store';
import type { ToastKind } from '../store/state';

export async function copyText(text: string, successToast?: string, kind: ToastKind = 'success'): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    if (successToast) ui().toast(successToast, kind);
  } catch (error) {
    ui().toast(`Could not copy: ${errorText(error)}`, 'error');
  }
}
