// The captured real servers' objects, stored in a simulated cluster of the same profile and listed again as Tables
// through HTTPS: same columns, same row order, same cells (ages computed at the capture's own response time).

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Cluster } from '../src/cluster.js';
import type { Profile } from '../src/config.js';
import { REALAPI } from './fixtures.js';

function get(
  c: Cluster,
  path: string,
  headers: Record<string, string>,
): Promise<{ status: number; headers: Record<string, unknown>; body: string }> {
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port: c.port,
        path,
        headers: { ...headers, Authorization: `Bearer ${c.creds.adminToken}` },
        ca: c.ca.cert,
      },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d: string) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body }));
      },
    );
    req.on('error', reject);
    req.end();
  });
}

/** Seconds of a short human duration ("3m16s", "45s"), or undefined for any other text. */
function durationSeconds(v: unknown): number | undefined {
  if (typeof v !== 'string' || !/^(\d+[dhms])+$/.test(v)) return undefined;
  const unit: Record<string, number> = { d: 86400, h: 3600, m: 60, s: 1 };
  return [...v.matchAll(/(\d+)([dhms])/g)].reduce((sum, m) => sum + Number(m[1]) * unit[m[2]], 0);
}

/** Equal cells, except that durations under ten minutes may differ by the one second the capture clock leaves open. */
function sameCells(a: unknown[], b: unknown[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((x, i) => {
    if (JSON.stringify(x) === JSON.stringify(b[i])) return true;
    const [dx, dy] = [durationSeconds(x), durationSeconds(b[i])];
    return dx !== undefined && dy !== undefined && dy < 600 && Math.abs(dx - dy) <= 1;
  });
}

for (const version of ['v1.28', 'v1.36'] as Profile[]) {
  const dir = join(REALAPI, version);
  describe(`Tables of the ${version} captures`, () => {
    const tmp = mkdtempSync(join(tmpdir(), 'sim-golden-'));
    let clock = new Date();
    let cluster: Cluster;
    before(async () => {
      cluster = await Cluster.start({ name: 'golden', dir: tmp, switches: { profile: version }, now: () => clock });
    });
    after(async () => {
      await cluster.close();
      rmSync(tmp, { recursive: true, force: true });
    });

    const names = readdirSync(join(dir, 'lists'))
      .filter((f) => f.endsWith('.json') && !f.endsWith('.request.json'))
      .map((f) => f.slice(0, -5));
    for (const name of names) {
      test(name, async () => {
        // Files are named by plural, with the group only where the plural alone is ambiguous.
        const [head, ...rest] = name.split('.');
        const plural = head.replace(/-namespace-demo$/, '');
        const kind =
          rest.length > 0
            ? cluster.kindByResource(rest.join('.'), plural)
            : cluster.kinds().find((k) => k.plural === plural);
        const list = JSON.parse(readFileSync(join(dir, 'lists', `${name}.json`), 'utf8'));
        const tableFile = join(dir, 'tables', `${name}.json`);
        const captured = JSON.parse(readFileSync(tableFile, 'utf8'));
        const capturedRequest = JSON.parse(readFileSync(join(dir, 'tables', `${name}.request.json`), 'utf8'));
        assert.ok(kind, `the simulator serves ${name}`);
        for (const item of list.items) cluster.store.put(kind, item);
        // The Date header is cut to the second and the server's clock was somewhere in that second, so ages of
        // timestamps with fractions of a second (event times) may differ by one second; see sameCells.
        clock = new Date(Date.parse(capturedRequest.response.headers.Date) + 500);
        const res = await get(cluster, capturedRequest.path, capturedRequest.headers);
        assert.equal(res.status, 200, res.body);
        assert.equal(res.headers['content-type'], capturedRequest.response.headers['Content-Type']);
        const table = JSON.parse(res.body);
        assert.deepEqual(table.columnDefinitions, captured.columnDefinitions);
        // The list and the table were captured a moment apart: compare the objects both hold.
        const listed = new Set(list.items.map((o: { metadata: { uid: string } }) => o.metadata.uid));
        const expected = captured.rows.filter((r: { object: { metadata: { uid: string } } }) =>
          listed.has(r.object.metadata.uid),
        );
        const actual = table.rows.filter((r: { object: { metadata: { uid: string } } }) =>
          expected.some(
            (e: { object: { metadata: { uid: string } } }) => e.object.metadata.uid === r.object.metadata.uid,
          ),
        );
        assert.ok(expected.length > 0);
        assert.equal(actual.length, expected.length);
        actual.forEach((row: { cells: unknown[]; conditions?: unknown }, i: number) => {
          const want = expected[i];
          assert.deepEqual(row.conditions, want.conditions);
          assert.ok(
            sameCells(row.cells, want.cells),
            `row ${i}: ${JSON.stringify(row.cells)} != ${JSON.stringify(want.cells)}`,
          );
        });
      });
    }
  });
}
