import type { ViewModule } from '../../frame/slots';
import { DetailPanel } from './DetailPanel';

export const slots: ViewModule['slots'] = { detail: DetailPanel };
