import type { ViewModule } from '../../frame/slots';
import { rowActions } from '../resources/rowActions';
import { CommandPalette } from './CommandPalette';

export const slots: ViewModule['slots'] = { palette: () => <CommandPalette actionsFor={rowActions} /> };
