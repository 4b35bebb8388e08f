import type { ViewModule } from '../../frame/slots';
import { ApplyYamlDialog } from './ApplyYamlDialog';

export const slots: ViewModule['slots'] = { applyYaml: ApplyYamlDialog };
