// The Logs and Events tabs of the detail panel.
import type { TabBodies } from '../detail/tabBodies';
import { EventsTab } from './EventsTab';
import { LogsTab } from './LogsTab';

export const detailTabs: TabBodies = { logs: LogsTab, events: EventsTab };
