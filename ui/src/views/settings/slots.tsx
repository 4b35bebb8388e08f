import type { ViewModule } from '../../frame/slots';
import { SettingsDialog } from './SettingsDialog';

export const slots: ViewModule['slots'] = { settings: SettingsDialog };
