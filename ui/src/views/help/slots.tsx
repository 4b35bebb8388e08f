import type { ViewModule } from '../../frame/slots';
import { AboutDialog } from './AboutDialog';
import { HelpDialog } from './HelpDialog';
import { WhatsNewDialog } from './WhatsNewDialog';
import { useWhatsNewCheck } from './whatsNewCheck';

export const slots: ViewModule['slots'] = { help: HelpDialog, about: AboutDialog, whatsNew: WhatsNewDialog };
export const startup: ViewModule['startup'] = { releaseNotes: useWhatsNewCheck };
