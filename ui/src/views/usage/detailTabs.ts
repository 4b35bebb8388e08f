// The Resources tab of a pod's detail panel.
import type { TabBodies } from '../detail/tabBodies';
import { PodResourcesTab } from './PodResourcesTab';

export const detailTabs: TabBodies = { resources: PodResourcesTab };
