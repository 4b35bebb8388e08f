// Opens an address (a forwarded port, the maker's site or mail) with the desktop's own program for it. A refusal is
// reported: the user would otherwise click on and wonder.
import { openUrl } from '../bridge/ipc';
import { ui } from '../store';

export function openLink(url: string): void {
  openUrl(url).catch((error: unknown) => ui().toastError(error));
}
