// Copies to the web view's clipboard. A refused copy is reported, so that the user never pastes something stale
// believing it was copied.
import { errorText } from '../../bridge/ipc';
import { ui } from '../../store';

export async function copyText(text: string, successToast?: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    if (successToast) ui().toast(successToast, 'success');
  } catch (error) {
    ui().toast(`Could not copy: ${errorText(error)}`, 'error');
  }
}
