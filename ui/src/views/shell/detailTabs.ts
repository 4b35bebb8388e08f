// The Shell tab of the detail panel; its terminal emulator is a chunk of its own, loaded with the tab.
import { lazy } from 'react';
import type { TabBodies } from '../../frame/slots';

const Terminal = lazy(() => import('./terminalChunk').then((chunk) => ({ default: chunk.Terminal })));

export const detailTabs: TabBodies = { shell: Terminal };
