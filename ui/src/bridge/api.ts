// ApiClient: the one way components reach a command of the core. Every method returns the answer of `invoke`
// unchanged; failures go to the caller.
import { invoke, IpcChannel } from './ipc';
import type {
  ClusterIssue,
  ClusterSummaryReport,
  ContextReport,
  EnvironmentInfo,
  ExecOptions,
  ForwardRecord,
  KindRef,
  LogOptions,
  NodeUsageReport,
  ObjRef,
  PodHistoryReport,
  PodUsageReport,
  PortForwardRequest,
  Selectors,
  Settings,
  WatchStarted,
} from './types';

// The object commands get the reference's members spread into their arguments; an absent namespace stays absent.
const objArgs = (ref: ObjRef) => ({ ...ref });

// A channel whose handler is in place before the command that feeds it is invoked.
function channelFor<T>(handler: (message: T) => void): IpcChannel<T> {
  const channel = new IpcChannel<T>();
  channel.onmessage = handler;
  return channel;
}

export class ApiClient {
  listContexts = () => invoke<ContextReport>('list_contexts');
  reloadContexts = () => invoke<ContextReport>('reload_contexts');
  getSettings = () => invoke<Settings>('get_settings');
  updateSettings = (settings: Settings) => invoke<ContextReport>('update_settings', { settings });
  grantAccess = (path: string) => invoke<ContextReport>('grant_access', { path });
  environment = () => invoke<EnvironmentInfo>('environment');

  clusterSummary = (context: string) => invoke<ClusterSummaryReport>('cluster_summary', { context });
  clusterIssues = (context: string) => invoke<ClusterIssue[]>('cluster_issues', { context });
  podUsage = (context: string, namespace?: string) => invoke<PodUsageReport>('pod_usage', { context, namespace });
  podHistory = (context: string, namespace: string, name: string, seconds: number) =>
    invoke<PodHistoryReport>('pod_history', { context, namespace, name, seconds });
  nodeUsage = (context: string) => invoke<NodeUsageReport>('node_usage', { context });

  listNamespaces = (context: string) => invoke<string[]>('list_namespaces', { context });
  discover = (context: string, refresh = false) => invoke<KindRef[]>('discover', { context, refresh });

  getObject = (ref: ObjRef) => invoke<unknown>('get_object', objArgs(ref));
  getYaml = (ref: ObjRef) => invoke<string>('get_yaml', objArgs(ref));
  replaceYaml = (ref: ObjRef, yaml: string) => invoke<string>('replace_yaml', { ...objArgs(ref), yaml });
  applyManifest = (context: string, yaml: string, defaultNamespace?: string) =>
    invoke<string[]>('apply_manifest', { context, yaml, defaultNamespace });
  deleteObject = (ref: ObjRef, force = false) => invoke<null>('delete_object', { ...objArgs(ref), force });
  scale = (ref: ObjRef, replicas: number) => invoke<null>('scale', { ...objArgs(ref), replicas });
  rolloutRestart = (ref: ObjRef) => invoke<null>('rollout_restart', objArgs(ref));
  setCordon = (context: string, name: string, cordon: boolean) => invoke<null>('set_cordon', { context, name, cordon });
  suspendCronjob = (context: string, namespace: string, name: string, suspend: boolean) =>
    invoke<null>('suspend_cronjob', { context, namespace, name, suspend });

  stopStream = (id: number) => invoke<null>('stream_stop', { id });
  watch = <T>(
    context: string,
    kind: KindRef,
    namespace: string | undefined,
    handler: (message: T) => void,
    selectors: Selectors = {},
  ) =>
    invoke<WatchStarted>('watch_start', {
      context,
      kind,
      namespace: namespace ? namespace : null,
      labelSelector: selectors.labelSelector ?? null,
      fieldSelector: selectors.fieldSelector ?? null,
      onEvent: channelFor(handler),
    });
  logs = <T>(options: LogOptions, handler: (message: T) => void) =>
    invoke<number>('logs_start', { ...options, onEvent: channelFor(handler) });
  exec = <T>(options: ExecOptions, handler: (message: T) => void) =>
    invoke<number>('exec_start', { ...options, onEvent: channelFor(handler) });
  execInput = (id: number, data: string) => invoke<null>('exec_input', { id, data });
  execResize = (id: number, cols: number, rows: number) => invoke<null>('exec_resize', { id, cols, rows });
  portForward = (request: PortForwardRequest) =>
    invoke<ForwardRecord>('portforward_start', request as unknown as Record<string, unknown>);
  portForwards = () => invoke<ForwardRecord[]>('portforward_list');
}

export const api = new ApiClient();
