import type { ViewModule } from '../../frame/slots';
import { usePodUsageSampler } from './podUsageSampler';

export const startup: ViewModule['startup'] = { usageSampler: () => usePodUsageSampler() };
