// Faults armed through the control API: chosen by path, verb and the Nth matching request, they change how one
// answer goes out (a status, a delay, a broken or stalled body, bytes that are not JSON or not UTF-8, tiny chunks).

export interface FaultAction {
  /** Answer with this status (a Status body, or the cluster's non-JSON form) instead of handling the request. */
  status?: number;
  message?: string;
  /** Wait before handling the request (ms). */
  delayMs?: number;
  /** Send half of the body, then cut the connection. */
  dropMidBody?: boolean;
  /** Send half of the body, then send nothing more until the client gives up (or `stallMs` passed). */
  stall?: boolean;
  /** With `stall`: cut the connection after this many ms of silence, as a dead network path ends. */
  stallMs?: number;
  /** A watch stream starts with a line that is not JSON. */
  nonJsonLine?: boolean;
  /** Bytes that are not UTF-8 are put in the middle of the body (or into the first watch line). */
  invalidUtf8?: boolean;
  /** Every byte of the body goes out as a chunk of its own. */
  splitBytes?: boolean;
  /** Send half of the body and end it there, the framing complete: a body cut short by a broken middlebox. */
  endEarly?: boolean;
}

export interface FaultSpec extends FaultAction {
  /** Exact request path (no query), or a prefix when it ends with "*". Absent: every path. */
  path?: string;
  /** get, list, watch, create, update, patch, delete, deletecollection, or "discovery"/"other"; absent: any. */
  verb?: string;
  /** Fire from the Nth matching request on (1-based, default 1). */
  nth?: number;
  /** How many times to fire (default 1; 0 = for ever). */
  times?: number;
}

interface Armed {
  id: number;
  spec: FaultSpec;
  seen: number;
  fired: number;
}

export class Faults {
  private armed: Armed[] = [];
  private nextId = 1;

  arm(spec: FaultSpec): number {
    const id = this.nextId++;
    this.armed.push({ id, spec, seen: 0, fired: 0 });
    return id;
  }

  clear(): void {
    this.armed = [];
  }

  list(): object[] {
    return this.armed.map((a) => ({ id: a.id, ...a.spec, seen: a.seen, fired: a.fired }));
  }

  /** The fault this request meets, if any; counts the request against every matching fault. */
  take(path: string, verb: string): FaultAction | undefined {
    let hit: FaultAction | undefined;
    for (const a of this.armed) {
      const p = a.spec.path;
      const pathOk = p === undefined || (p.endsWith('*') ? path.startsWith(p.slice(0, -1)) : path === p);
      if (!pathOk || (a.spec.verb !== undefined && a.spec.verb !== verb)) continue;
      a.seen++;
      const times = a.spec.times ?? 1;
      if (a.seen >= (a.spec.nth ?? 1) && (times === 0 || a.fired < times) && !hit) {
        a.fired++;
        hit = a.spec;
      }
    }
    return hit;
  }
}
