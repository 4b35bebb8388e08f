// The shape of the page's one store: persisted fields, transient fields and the operations.
import type {
  ClusterIssue,
  ClusterSummaryReport,
  ContextReport,
  ForwardRecord,
  KindRef,
  ObjRef,
  PodUsageEntry,
} from '../bridge/types';
import type { PersistedUiState } from './persisted';

export type ProbeState =
  { state: 'loading' } | { state: 'ok'; data: ClusterSummaryReport } | { state: 'error'; error: string };

export type IssueState = { items: ClusterIssue[]; at: number } | { error: string; at: number };

export interface UsageState {
  available: boolean;
  byKey: Record<string, PodUsageEntry>;
  at: number;
}

export type DetailTab = 'overview' | 'resources' | 'yaml' | 'logs' | 'shell' | 'events';

export interface DetailState {
  ref: ObjRef;
  tab: DetailTab;
  container?: string;
}

export interface ConfirmRequest {
  title: string;
  body: string;
  confirmLabel: string;
  danger: boolean;
  input?: string;
  typeToConfirm?: string;
  onConfirm: (value: string) => unknown;
}

export type ToastKind = 'info' | 'success' | 'error';

export interface ToastEntry {
  id: number;
  kind: ToastKind;
  text: string;
}

export type View = 'overview' | 'resources';

export interface TransientUiState {
  report: ContextReport | null;
  view: View;
  filter: string;
  selected: string | null;
  selectedRef: ObjRef | null;
  detail: DetailState | null;
  probes: Record<string, ProbeState>;
  issues: Record<string, IssueState>;
  usage: Record<string, UsageState>;
  forwards: ForwardRecord[];
  discovered: Record<string, KindRef[]>;
  namespaces: Record<string, string[]>;
  toasts: ToastEntry[];
  paletteOpen: boolean;
  settingsOpen: boolean;
  aboutOpen: boolean;
  helpOpen: boolean;
  applyOpen: boolean;
  whatsNew: string | null;
  confirm: ConfirmRequest | null;
  // How often the overview reloads the issues of the reachable clusters, in ms. Only the end-to-end tests change
  // it, to see a cluster's change reach the list without waiting a whole period.
  issueRefreshMs: number;
  // When set, how often a pod's Resources tab asks for its usage history, in ms, instead of the usage views' one
  // period. Only the end-to-end tests set it, to see a chart fill without waiting whole periods.
  historyPollMs: number | null;
}

export type UiFields = PersistedUiState & TransientUiState;

export interface UiOperations {
  loadContexts(reload?: boolean): Promise<void>;
  probe(context: string): Promise<void>;
  probeAll(onlyUnprobed?: boolean): Promise<void>;
  loadIssues(context: string): Promise<void>;
  loadForwards(): Promise<void>;
  sampleUsage(context: string): Promise<void>;
  setEnv(context: string, value: string): void;
  openResources(contexts: string[], kind?: KindRef, namespace?: string): void;
  toggleContext(context: string, additive: boolean): void;
  setKind(kind: KindRef): void;
  setNamespace(namespace: string): void;
  setFilter(text: string): void;
  select(key: string | null, ref?: ObjRef | null): void;
  openDetail(ref: ObjRef, tab?: DetailTab, container?: string): void;
  closeDetail(): void;
  setDetailTab(tab: DetailTab, container?: string): void;
  toggleFavorite(context: string): void;
  toast(text: string, kind?: ToastKind): void;
  // An error toast with the failure's display text: how callers report a failed command.
  toastError(error: unknown): void;
  ask(request: ConfirmRequest): void;
  set(partial: Partial<UiFields>): void;
  ensureDiscovery(context: string): Promise<void>;
  ensureNamespaces(context: string): Promise<void>;
}

export type UiState = UiFields & UiOperations;

export function transientFor(persisted: PersistedUiState): TransientUiState {
  return {
    report: null,
    view: persisted.contexts.length > 0 ? 'resources' : 'overview',
    filter: '',
    selected: null,
    selectedRef: null,
    detail: null,
    probes: {},
    issues: {},
    usage: {},
    forwards: [],
    discovered: {},
    namespaces: {},
    toasts: [],
    paletteOpen: false,
    settingsOpen: false,
    aboutOpen: false,
    helpOpen: false,
    applyOpen: false,
    whatsNew: null,
    confirm: null,
    issueRefreshMs: 60_000,
    historyPollMs: null,
  };
}
