import type { ViewModule } from '../../frame/slots';
import { UpdateBanner } from './UpdateBanner';
import { useUpdateCheck } from './updateCheck';

export const slots: ViewModule['slots'] = { updateBanner: UpdateBanner };
export const startup: ViewModule['startup'] = { updateCheck: useUpdateCheck };
