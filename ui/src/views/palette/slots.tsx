import type { ViewModule } from '../../frame/slots';
import { CommandPalette } from './CommandPalette';
import type { PaletteAction } from './paletteItems';

const rowActions = (): PaletteAction[] => [];

export const slots: ViewModule['slots'] = { palette: () => <CommandPalette actionsFor={rowActions} /> };
