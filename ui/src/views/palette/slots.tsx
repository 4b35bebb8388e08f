import type { ViewModule } from '../../frame/slots';
import { CommandPalette } from './CommandPalette';
import type { PaletteAction } from './paletteItems';

// The selected row's actions come from the table's row actions, which the page does not have yet: until they
// join, the palette offers none.
const rowActions = (): PaletteAction[] => [];

export const slots: ViewModule['slots'] = { palette: () => <CommandPalette actionsFor={rowActions} /> };
