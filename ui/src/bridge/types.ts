// The records that cross the bridge, as the page uses them.

export interface KindRef {
  group: string;
  version: string;
  kind: string;
  plural: string;
  namespaced: boolean;
  verbs?: string[];
}

export interface ObjRef {
  context: string;
  kind: KindRef;
  namespace?: string | null;
  name: string;
}

export interface ContextRecord {
  name: string;
  cluster: string;
  user: string;
  namespace: string | null;
  server: string | null;
  source: string;
  isCurrent: boolean;
}

export interface ContextReport {
  contexts: ContextRecord[];
  files: string[];
  errors: string[];
}

export interface Settings {
  extraKubeconfigs: string[];
  scanKubeDir: boolean;
  bookmarks: Record<string, string>;
}

export interface EnvironmentInfo {
  sandboxed: boolean;
  kubeDir: string | null;
}

export interface ForwardRecord {
  id: number;
  context: string;
  namespace: string;
  target: string;
  remotePort: number;
  localPort: number;
}

export interface WatchStarted {
  id: number;
  columns: string[];
}

export interface Selectors {
  labelSelector?: string;
  fieldSelector?: string;
}

export interface LogOptions {
  context: string;
  namespace: string;
  pod: string;
  container?: string;
  tailLines?: number;
  previous?: boolean;
  timestamps?: boolean;
}

export interface ExecOptions {
  context: string;
  namespace: string;
  pod: string;
  container?: string;
  command?: string[];
  cols: number;
  rows: number;
}

export interface PortForwardRequest {
  context: string;
  namespace: string;
  kind: string;
  name: string;
  port: number;
  localPort?: number;
}

export interface ClusterSummaryReport {
  version: string;
  platform: string;
  nodes: number;
  nodesReady: number;
  pods: number | null;
  namespaces: number | null;
  latencyMs: number;
}

export interface ClusterIssue {
  kind: 'Pod' | 'Node' | 'Job';
  namespace?: string;
  name: string;
  reason: string;
  since?: string;
}

// One node: what it uses (null while the metrics give nothing for it), can give, and what its pods asked for. The
// core writes a figure that is not a finite number as null, so every figure may be null.
export interface NodeUsageEntry {
  name: string;
  cpu: number | null;
  mem: number | null;
  cpuAllocatable: number | null;
  memAllocatable: number | null;
  cpuRequested: number | null;
  memRequested: number | null;
  pods: number;
}

export interface TopPod {
  namespace: string;
  name: string;
  cpu: number | null;
  mem: number | null;
}

export interface NodeUsageReport {
  available: boolean;
  nodes: NodeUsageEntry[];
  top: TopPod[];
}

export interface PodUsageEntry {
  namespace: string;
  name: string;
  cpu: number;
  mem: number;
  cpuRequest: number;
  memRequest: number;
  cpuLimit: number | null;
  memLimit: number | null;
}

export interface PodUsageReport {
  available: boolean;
  pods: PodUsageEntry[];
}

// One reading of a pod's usage; a value the core could not represent arrives as null.
export interface UsageSample {
  t: number;
  cpu: number | null;
  mem: number | null;
}

export interface ContainerUsageDetail {
  name: string;
  cpu: number;
  mem: number;
  cpuLimit: number | null;
  memLimit: number | null;
  cpuRequest: number;
  memRequest: number;
}

// A pod's samples inside the asked window, oldest first, with its containers' latest usage.
export interface PodHistoryReport {
  available: boolean;
  samples: UsageSample[];
  containers: ContainerUsageDetail[];
  cpuRequest: number;
  memRequest: number;
  cpuLimit: number | null;
  memLimit: number | null;
}

// How a row's object is doing, as the core judges it for its kind.
export type Health = 'ok' | 'warn' | 'error' | 'neutral';

// One object as a table row: one cell per display column of its kind.
export interface TableRow {
  uid: string;
  name: string;
  namespace: string | null;
  created: string | null;
  cells: string[];
  health: Health;
  lastRestart?: string;
}

// The messages of a table stream, in the order the core sends them.
export type RowEvent =
  | { type: 'upsert'; rows: TableRow[] }
  | { type: 'delete'; uids: string[] }
  | { type: 'synced'; uids: string[] }
  | { type: 'error'; message: string };
