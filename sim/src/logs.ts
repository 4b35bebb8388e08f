// Container logs, as a node agent keeps them and the API server hands them out at pods/{name}/log: one log per
// container instance (the current one and the one before the last restart), each a list of records with the time
// they were written. A followed answer stays open and receives what is appended later.
//
// No capture of real log answers exists: the query handling and the error texts follow how the API server and the
// node agent behind it word them (see README.md).

import type { ServerResponse } from 'node:http';
import { createHash } from 'node:crypto';
import type { Reply } from './respond.js';
import { statuses, type StatusInit } from './status.js';
import type { KObject } from './store.js';

/** One write to a container's log: its bytes as written (normally one line with its line feed). */
export interface LogRecord {
  time: Date;
  bytes: Buffer;
}

interface Follower {
  res: ServerResponse;
  timestamps: boolean;
  /** Bytes still allowed by limitBytes; Infinity without it. */
  budget: number;
}

interface ContainerLog {
  current: LogRecord[];
  previous?: LogRecord[];
  followers: Set<Follower>;
}

/** The options of a log request, as the server reads them from the query. */
export interface LogOptions {
  container: string;
  follow: boolean;
  previous: boolean;
  timestamps: boolean;
  tailLines?: number;
  sinceSeconds?: number;
  limitBytes?: number;
}

export type LogEnding = 'end' | 'cut';

/** A failure with the status the API server answers. */
export class LogError extends Error {
  constructor(readonly status: StatusInit) {
    super(status.message);
  }
}

const badRequest = (message: string) => new LogError(statuses.badRequest(message));

/** Reads the query as the server's parameter conversion does: a boolean is false only for "0" or "false" (any case). */
export function logOptions(query: URLSearchParams, podName: string): LogOptions {
  const flag = (name: string) => {
    const v = query.get(name);
    return v !== null && v !== '0' && v.toLowerCase() !== 'false';
  };
  const integer = (name: string) => {
    const v = query.get(name);
    if (v === null) return undefined;
    if (!/^[+-]?\d+$/.test(v)) throw badRequest(`strconv.ParseInt: parsing ${JSON.stringify(v)}: invalid syntax`);
    return Number(v);
  };
  const options: LogOptions = {
    container: query.get('container') ?? '',
    follow: flag('follow'),
    previous: flag('previous'),
    timestamps: flag('timestamps'),
    tailLines: integer('tailLines'),
    sinceSeconds: integer('sinceSeconds'),
    limitBytes: integer('limitBytes'),
  };
  const invalid: string[] = [];
  if (options.tailLines !== undefined && options.tailLines < 0)
    invalid.push(`tailLines: Invalid value: ${options.tailLines}: must be greater than or equal to 0`);
  if (options.limitBytes !== undefined && options.limitBytes < 1)
    invalid.push(`limitBytes: Invalid value: ${options.limitBytes}: must be greater than 0`);
  if (options.sinceSeconds !== undefined && options.sinceSeconds < 1)
    invalid.push(`sinceSeconds: Invalid value: ${options.sinceSeconds}: must be greater than 0`);
  if (invalid.length > 0) {
    const message = `PodLogOptions "${podName}" is invalid: ${invalid.length === 1 ? invalid[0] : `[${invalid.join(', ')}]`}`;
    throw new LogError({
      code: 422,
      reason: 'Invalid',
      message,
      details: { name: podName, kind: 'PodLogOptions', causes: [] },
    });
  }
  return options;
}

/** The fixed-width RFC 3339 time with nanoseconds that prefixes each line when timestamps are asked for. */
export function logTimestamp(time: Date): string {
  return `${time.toISOString().slice(0, 23)}000000Z`;
}

function names(containers: KObject[] | undefined): string[] {
  return (containers ?? []).map((c) => String(c.name));
}

/** The container a request is for: the one named, or the pod's only one. Errors as the API server words them. */
export function chooseContainer(pod: KObject, asked: string): string {
  const name = pod.metadata.name;
  const regular = names(pod.spec?.containers);
  const init = names(pod.spec?.initContainers);
  const ephemeral = names(pod.spec?.ephemeralContainers);
  let container = asked;
  if (container === '') {
    if (regular.length === 1) container = regular[0];
    else if (regular.length === 0) throw badRequest(`a container name must be specified for pod ${name}`);
    else {
      let message = `a container name must be specified for pod ${name}, choose one of: [${regular.join(' ')}]`;
      if (init.length > 0) message += ` or one of the init containers: [${init.join(' ')}]`;
      if (ephemeral.length > 0) message += ` or one of the ephemeral containers: [${ephemeral.join(' ')}]`;
      throw badRequest(message);
    }
  }
  if (![...regular, ...init, ...ephemeral].includes(container))
    throw badRequest(`container ${container} is not valid for pod ${name}`);
  if (!pod.spec?.nodeName) throw badRequest(`pod ${name} does not have a host assigned`);
  return container;
}

function containerStatus(pod: KObject, container: string): KObject | undefined {
  const all = [
    ...(pod.status?.containerStatuses ?? []),
    ...(pod.status?.initContainerStatuses ?? []),
    ...(pod.status?.ephemeralContainerStatuses ?? []),
  ];
  return all.find((s: KObject) => s.name === container);
}

/**
 * Whether the instance asked for has a log, as the node agent decides from the container's status; the text of its
 * refusal otherwise. A container without any status (an object written without one) counts as running.
 */
function instanceCheck(pod: KObject, container: string, previous: boolean, hasPrevious: boolean): { running: boolean } {
  const name = pod.metadata.name;
  const status = containerStatus(pod, container);
  if (!status) {
    if (previous && !hasPrevious)
      throw badRequest(`previous terminated container "${container}" in pod "${name}" not found`);
    return { running: !previous };
  }
  const state = status.state ?? {};
  const last = status.lastState ?? {};
  if (previous) {
    if (!last.terminated && !hasPrevious)
      throw badRequest(`previous terminated container "${container}" in pod "${name}" not found`);
    return { running: false };
  }
  if (state.running) return { running: true };
  if (state.terminated || last.terminated) return { running: false };
  if (state.waiting) {
    const reason = String(state.waiting.reason ?? '');
    if (reason === 'ErrImagePull')
      throw badRequest(`container "${container}" in pod "${name}" is waiting to start: image can't be pulled`);
    if (reason === 'ImagePullBackOff')
      throw badRequest(
        `container "${container}" in pod "${name}" is waiting to start: trying and failing to pull image`,
      );
    throw badRequest(`container "${container}" in pod "${name}" is waiting to start: ${reason}`);
  }
  throw badRequest(`container "${container}" in pod "${name}" is waiting to start - no logs yet`);
}

/** A few lines of a made-up service, the same for the same pod and container. */
function generated(pod: KObject, container: string, previous: boolean, now: Date): LogRecord[] {
  const digest = createHash('sha256').update(`${pod.metadata.uid}/${container}/${previous}`).digest();
  const count = 3 + (digest[0] % 5);
  const status = containerStatus(pod, container);
  const startedText = previous
    ? status?.lastState?.terminated?.startedAt
    : (status?.state?.running?.startedAt ?? pod.metadata.creationTimestamp);
  const started = startedText ? new Date(startedText) : new Date(now.getTime() - 60_000);
  const texts = [`starting ${container}`, `config loaded from /etc/${container}/config.yaml`, 'listening on :8080'];
  for (let i = 3; i < count; i++) texts.push(`GET /healthz 200 ${(digest[i] / 100).toFixed(2)}ms`);
  if (previous) texts.push('fatal: lost connection to the database: connection refused');
  return texts.map((text, i) => ({
    time: new Date(Math.min(started.getTime() + i * 1000, now.getTime())),
    bytes: Buffer.from(`${text}\n`),
  }));
}

export class Logs {
  /** By pod uid, then container name: a pod made again under the same name starts with a new log. */
  private readonly logs = new Map<string, Map<string, ContainerLog>>();

  constructor(private readonly now: () => Date) {}

  private log(pod: KObject, container: string): ContainerLog {
    const uid = String(pod.metadata.uid);
    let byContainer = this.logs.get(uid);
    if (!byContainer) this.logs.set(uid, (byContainer = new Map()));
    let log = byContainer.get(container);
    if (!log) {
      const status = containerStatus(pod, container);
      log = { current: generated(pod, container, false, this.now()), followers: new Set() };
      if (status?.lastState?.terminated) log.previous = generated(pod, container, true, this.now());
      byContainer.set(container, log);
    }
    return log;
  }

  /** Answers GET pods/{name}/log; `pod` is absent when no such pod exists. */
  async serve(reply: Reply, query: URLSearchParams, name: string, pod: KObject | undefined): Promise<void> {
    let options: LogOptions;
    let running: boolean;
    let log: ContainerLog;
    try {
      options = logOptions(query, name);
      if (!pod) throw new LogError(statuses.notFound('pods', name));
      const container = chooseContainer(pod, options.container);
      log = this.log(pod, container);
      ({ running } = instanceCheck(pod, container, options.previous, log.previous !== undefined));
    } catch (e) {
      if (e instanceof LogError) return reply.status(e.status);
      throw e;
    }
    const records = options.previous ? (log.previous ?? []) : log.current;
    const since = options.sinceSeconds === undefined ? -Infinity : this.now().getTime() - options.sinceSeconds * 1000;
    let chosen = records.filter((r) => r.time.getTime() >= since);
    if (options.tailLines !== undefined) chosen = options.tailLines === 0 ? [] : chosen.slice(-options.tailLines);
    const budget = options.limitBytes ?? Infinity;
    const body = Buffer.concat(chosen.map((r) => render(r, options.timestamps)));
    const head = body.subarray(0, Math.min(body.length, budget));
    // A pod whose deletion has begun has had its containers stopped: its log is whole and is not followed.
    const stopped = Boolean(pod.metadata.deletionTimestamp);
    if (!(options.follow && running && !stopped) || head.length >= budget) {
      return reply.send(200, 'text/plain', head);
    }
    reply.headers(200, 'text/plain');
    reply.res.flushHeaders();
    const follower: Follower = { res: reply.res, timestamps: options.timestamps, budget: budget - head.length };
    log.followers.add(follower);
    reply.res.on('close', () => log.followers.delete(follower));
    if (head.length > 0) reply.res.write(head);
  }

  /** The log of a container of an existing pod, made up on first use. */
  private existing(pod: KObject, container: string | undefined): ContainerLog {
    return this.log(pod, chooseContainer(pod, container ?? ''));
  }

  /** Appends records to the current instance's log and writes them to its followers. */
  append(pod: KObject, container: string | undefined, pieces: Buffer[]): { records: number; followers: number } {
    const log = this.existing(pod, container);
    const records = pieces.map((bytes) => ({ time: this.now(), bytes }));
    log.current.push(...records);
    for (const f of [...log.followers]) {
      for (const r of records) {
        const out = render(r, f.timestamps);
        const part = out.subarray(0, Math.min(out.length, f.budget));
        f.budget -= part.length;
        if (part.length > 0) f.res.write(part);
        if (f.budget <= 0) {
          log.followers.delete(f);
          f.res.end();
          break;
        }
      }
    }
    return { records: log.current.length, followers: log.followers.size };
  }

  /** Replaces the current instance's log (its followers keep following). */
  replace(pod: KObject, container: string | undefined, pieces: Buffer[]): void {
    this.existing(pod, container).current = pieces.map((bytes) => ({ time: this.now(), bytes }));
  }

  /** Sets the log of the instance before the last restart. */
  setPrevious(pod: KObject, container: string | undefined, pieces: Buffer[]): void {
    this.existing(pod, container).previous = pieces.map((bytes) => ({ time: this.now(), bytes }));
  }

  /**
   * The pod's containers stopped because its deletion began (`gone`: the pod itself is gone too): its followed logs
   * end properly, as a node's do when a container stops. A pod that is gone takes its logs with it.
   */
  podStopped(uid: string, gone: boolean): void {
    const byContainer = this.logs.get(uid);
    if (!byContainer) return;
    for (const log of byContainer.values()) {
      for (const f of log.followers) f.res.end();
      log.followers.clear();
    }
    if (gone) this.logs.delete(uid);
  }

  /** Ends every followed log: properly ("end", as when the container stops) or by closing the connection ("cut"). */
  endFollowers(how: LogEnding): number {
    let ended = 0;
    for (const byContainer of this.logs.values()) {
      for (const log of byContainer.values()) {
        for (const f of log.followers) {
          if (how === 'cut') f.res.socket?.destroy();
          else f.res.end();
          ended++;
        }
        log.followers.clear();
      }
    }
    return ended;
  }
}

function render(record: LogRecord, timestamps: boolean): Buffer {
  return timestamps ? Buffer.concat([Buffer.from(`${logTimestamp(record.time)} `), record.bytes]) : record.bytes;
}
