import type { ViewModule } from '../../frame/slots';
import { ClusterOverview } from './ClusterOverview';

export const slots: ViewModule['slots'] = { overview: ClusterOverview };
