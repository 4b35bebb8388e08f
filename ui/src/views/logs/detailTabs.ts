// The Logs and Events tabs of the detail panel.
import type { TabBodies } from '../../frame/slots';
import { EventsTab } from './EventsTab';
import { LogsTab } from './LogsTab';

export const detailTabs: TabBodies = { logs: LogsTab, events: EventsTab };
