// A throttling TCP proxy for benchmarks: a network link between a client and a server on 127.0.0.1, with a set
// bandwidth each way and a set round-trip delay, so that benchmarks see what remote clusters cost. Bytes pass as
// they are (TLS goes through untouched) and are counted each way.
//
// Run: node dist/bench/throttle-proxy.js --target 127.0.0.1:PORT --mbit 100 --rtt-ms 30
// Prints one JSON line {"port", "control"}; the control port answers GET /stats ({"up", "down", "connections"}: bytes
// from the client, bytes to the client) and DELETE /stats (counts start over). Ends when standard input closes.

import { createServer as createHttpServer, type Server as HttpServer } from 'node:http';
import { connect, createServer, type AddressInfo, type Server, type Socket } from 'node:net';
import { fileURLToPath } from 'node:url';

export interface LinkOptions {
  targetHost: string;
  targetPort: number;
  /** Bandwidth of each direction, bits per second. */
  bitsPerSecond: number;
  /** Round-trip delay (ms): half of it on the way out, half on the way back. */
  rttMs: number;
}

export interface LinkStats {
  up: number;
  down: number;
  connections: number;
}

/** One direction of the link, shared by every connection through it: when it is free to carry the next byte. */
interface Lane {
  freeAt: number;
}

/**
 * One direction of a connection: a byte leaves once the bytes before it on the link have left (at the bandwidth,
 * whichever connection sent them), and arrives half a round trip later. Reading from the sender pauses while much is
 * waiting, as a TCP window would hold it back.
 */
class Direction {
  private readonly queue: { at: number; data: Buffer }[] = [];
  private waiting = 0;
  private timer: NodeJS.Timeout | undefined;
  private static readonly PAUSE_BYTES = 4 << 20;

  constructor(
    private readonly from: Socket,
    private readonly to: Socket,
    private readonly opts: LinkOptions,
    private readonly lane: Lane,
    private readonly count: (bytes: number) => void,
  ) {
    from.on('data', (data: Buffer) => this.take(data));
    from.on('end', () => this.push({ at: this.arrivalOf(0), data: Buffer.alloc(0) }));
  }

  private arrivalOf(bytes: number): number {
    const now = performance.now();
    const start = Math.max(now, this.lane.freeAt);
    this.lane.freeAt = start + (bytes * 8 * 1000) / this.opts.bitsPerSecond;
    return this.lane.freeAt + this.opts.rttMs / 2;
  }

  private take(data: Buffer): void {
    this.count(data.length);
    this.waiting += data.length;
    if (this.waiting > Direction.PAUSE_BYTES) this.from.pause();
    this.push({ at: this.arrivalOf(data.length), data });
  }

  private push(item: { at: number; data: Buffer }): void {
    this.queue.push(item);
    this.schedule();
  }

  private schedule(): void {
    if (this.timer || this.queue.length === 0) return;
    const wait = Math.max(0, this.queue[0].at - performance.now());
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.deliver();
    }, wait);
  }

  private deliver(): void {
    const now = performance.now();
    while (this.queue.length > 0 && this.queue[0].at <= now + 0.5) {
      const { data } = this.queue.shift()!;
      if (data.length === 0) {
        this.to.end(); // the sender finished: so does this direction
        continue;
      }
      this.waiting -= data.length;
      this.to.write(data);
    }
    if (this.waiting <= Direction.PAUSE_BYTES / 2 && this.from.isPaused()) this.from.resume();
    this.schedule();
  }
}

export class ThrottleProxy {
  readonly stats: LinkStats = { up: 0, down: 0, connections: 0 };
  private server!: Server;
  private readonly sockets = new Set<Socket>();
  // The link's bandwidth is shared by all connections through it, as a real link's is.
  private readonly up: Lane = { freeAt: 0 };
  private readonly down: Lane = { freeAt: 0 };
  port = 0;

  constructor(readonly opts: LinkOptions) {}

  async start(): Promise<void> {
    this.server = createServer((client) => this.accept(client));
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', () => resolve()));
    this.port = (this.server.address() as AddressInfo).port;
  }

  private accept(client: Socket): void {
    this.stats.connections++;
    client.pause();
    this.track(client);
    // Opening a TCP connection costs a round trip before any byte can go.
    setTimeout(() => {
      const server = connect(this.opts.targetPort, this.opts.targetHost, () => {
        client.setNoDelay(true);
        server.setNoDelay(true);
        new Direction(client, server, this.opts, this.up, (n) => (this.stats.up += n));
        new Direction(server, client, this.opts, this.down, (n) => (this.stats.down += n));
        client.resume();
      });
      this.track(server);
      server.on('close', () => client.destroy());
      client.on('close', () => server.destroy());
    }, this.opts.rttMs);
  }

  private track(socket: Socket): void {
    this.sockets.add(socket);
    socket.on('error', () => socket.destroy());
    socket.on('close', () => this.sockets.delete(socket));
  }

  reset(): void {
    Object.assign(this.stats, { up: 0, down: 0, connections: 0 });
  }

  async close(): Promise<void> {
    for (const s of this.sockets) s.destroy();
    await new Promise<void>((r) => this.server.close(() => r()));
  }
}

function controlServer(proxy: ThrottleProxy): HttpServer {
  return createHttpServer((req, res) => {
    if (req.url === '/stats' && (req.method === 'GET' || req.method === 'DELETE')) {
      const body = JSON.stringify(proxy.stats);
      if (req.method === 'DELETE') proxy.reset();
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(body + '\n');
      return;
    }
    res.writeHead(404).end();
  });
}

async function main(): Promise<void> {
  const arg = (name: string) => {
    const i = process.argv.indexOf(`--${name}`);
    if (i < 0 || i + 1 >= process.argv.length) throw new Error(`--${name} is required`);
    return process.argv[i + 1];
  };
  const [host, port] = arg('target').split(':');
  const proxy = new ThrottleProxy({
    targetHost: host,
    targetPort: Number(port),
    bitsPerSecond: Number(arg('mbit')) * 1e6,
    rttMs: Number(arg('rtt-ms')),
  });
  await proxy.start();
  const control = controlServer(proxy);
  await new Promise<void>((r) => control.listen(0, '127.0.0.1', () => r()));
  const controlPort = (control.address() as AddressInfo).port;
  process.stdout.write(JSON.stringify({ port: proxy.port, control: `http://127.0.0.1:${controlPort}` }) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => {
    void proxy.close().then(() => process.exit(0));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    process.stderr.write(`${(e as Error).message}\n`);
    process.exit(1);
  });
}
