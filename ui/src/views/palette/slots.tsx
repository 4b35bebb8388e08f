import { rowActions } from '../../actions/rowActions';
import type { ViewModule } from '../../frame/slots';
import { CommandPalette } from './CommandPalette';

export const slots: ViewModule['slots'] = { palette: () => <CommandPalette actionsFor={rowActions} /> };
