import type { ViewModule } from '../../frame/slots';
import { ResourceTable } from './ResourceTable';

export const slots: ViewModule['slots'] = { resources: ResourceTable };
