// The Resources tab of a pod's detail panel.
import type { TabBodies } from '../../frame/slots';
import { PodResourcesTab } from './PodResourcesTab';

export const detailTabs: TabBodies = { resources: PodResourcesTab };
