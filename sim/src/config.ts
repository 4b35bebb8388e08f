// The switches of one simulated cluster. The control API changes them while the cluster runs.

import { METRICS_MODES, type MetricsMode } from './metrics.js';

export type DiscoveryMode = 'v2' | 'v2beta1' | 'legacy';
export type Profile = 'v1.28' | 'v1.36';
/** How a resource answers a request for a Table: serve it, ignore the Table media types, or refuse with a status. */
export type TableMode = 'serve' | 'ignore' | '406' | '415';

export interface Switches {
  discovery: DiscoveryMode;
  profile: Profile;
  /** Per resource key ("pods", "deployments.apps"). */
  tables: Record<string, TableMode>;
  dropColumns: Record<string, string[]>;
  renameColumns: Record<string, Record<string, string>>;
  dropVerbs: Record<string, string[]>;
  /** Extra versions a group is also served at, listed after its own (e.g. {"apps": ["v1beta1"]}). */
  extraVersions: Record<string, string[]>;
  /** Answer a watch from a too old resource version with HTTP 410 at open instead of an ERROR event. */
  watchGoneAtOpen: boolean;
  /** Whether the restricted user may watch the pods it may list. */
  restrictedWatch: boolean;
  /** Error statuses go out as plain text instead of a Status object. */
  errorBodyNotJson: boolean;
  /** Pause before every page of a list (ms). */
  pageLatencyMs: number;
  /** Interval of bookmarks on long watches (ms); one more comes shortly before the watch's time-out. */
  bookmarkIntervalMs: number;
  /** Watch events kept per resource before the oldest are forgotten. */
  historyLimit: number;
  /** The metrics API: served, not installed (404), down (503) or refused to every user (403). */
  metrics: MetricsMode;
  /**
   * Answers larger than 128 KiB go out gzip-compressed to a client that asks (Accept-Encoding: gzip), as a real
   * server does with its response compression on (its default); off, every answer goes out as it is.
   */
  compression: boolean;
  /** Watch streams go out gzip-compressed too (one flush per event), as some servers and proxies send them. */
  compressWatches: boolean;
}

export function defaultSwitches(): Switches {
  return {
    discovery: 'v2',
    profile: 'v1.36',
    tables: {},
    dropColumns: {},
    renameColumns: {},
    dropVerbs: {},
    extraVersions: {},
    watchGoneAtOpen: false,
    restrictedWatch: true,
    errorBodyNotJson: false,
    pageLatencyMs: 0,
    bookmarkIntervalMs: 60_000,
    historyLimit: 100_000,
    metrics: 'absent',
    compression: true,
    compressWatches: false,
  };
}

/** Applies a partial update from the control API; unknown keys are an error so that typos do not pass silently. */
export function applySwitches(target: Switches, update: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(update)) {
    if (!(key in target)) throw new Error(`unknown switch: ${key}`);
    const current = (target as unknown as Record<string, unknown>)[key];
    if (typeof current !== typeof value || (typeof current === 'object') !== (typeof value === 'object')) {
      throw new Error(`switch ${key} expects a ${typeof current}`);
    }
    (target as unknown as Record<string, unknown>)[key] = value;
  }
  if (!['v2', 'v2beta1', 'legacy'].includes(target.discovery))
    throw new Error(`unknown discovery mode: ${target.discovery}`);
  if (!['v1.28', 'v1.36'].includes(target.profile)) throw new Error(`unknown profile: ${target.profile}`);
  if (!METRICS_MODES.includes(target.metrics)) throw new Error(`unknown metrics mode: ${target.metrics}`);
}
