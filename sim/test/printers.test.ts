// Golden comparison of the Table printers with Table answers captured from real API servers:
// the captured plain list of each kind goes through printTable at the capture time of the
// matching Table, and every column definition, cell text, cell JSON type and row condition
// must be what the real server sent.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { humanDuration, printTable, type Profile, type ResourceRef } from '../src/printers/index.js';
import { REALAPI } from './fixtures.js';

function load(profile: Profile, file: string): any {
  return JSON.parse(readFileSync(join(REALAPI, profile, file), 'utf8'));
}

/** The time the server rendered a captured Table: the response's Date header. */
function captureTime(profile: Profile, kind: string): Date {
  const request = load(profile, `tables/${kind}.request.json`);
  return new Date(request.response.headers.Date);
}

/** `list` names the plain list holding the objects when it differs from the table's file;
 *  `only` picks one object from it (single-object GETs answered as a Table). */
const KINDS: { file: string; resource: ResourceRef; list?: string; only?: string }[] = [
  { file: 'pods', resource: { group: '', plural: 'pods' } },
  { file: 'pods-namespace-demo', resource: { group: '', plural: 'pods' } },
  { file: 'pod-single-object', resource: { group: '', plural: 'pods' }, list: 'pods', only: 'demo/sidecar-demo' },
  { file: 'node-single-object', resource: { group: '', plural: 'nodes' }, list: 'nodes', only: '/worker-4' },
  { file: 'nodes', resource: { group: '', plural: 'nodes' } },
  { file: 'namespaces', resource: { group: '', plural: 'namespaces' } },
  { file: 'services', resource: { group: '', plural: 'services' } },
  { file: 'endpoints', resource: { group: '', plural: 'endpoints' } },
  { file: 'endpointslices', resource: { group: 'discovery.k8s.io', plural: 'endpointslices' } },
  { file: 'configmaps', resource: { group: '', plural: 'configmaps' } },
  { file: 'secrets', resource: { group: '', plural: 'secrets' } },
  { file: 'serviceaccounts', resource: { group: '', plural: 'serviceaccounts' } },
  { file: 'persistentvolumes', resource: { group: '', plural: 'persistentvolumes' } },
  { file: 'persistentvolumeclaims', resource: { group: '', plural: 'persistentvolumeclaims' } },
  { file: 'events', resource: { group: '', plural: 'events' } },
  { file: 'events.events.k8s.io', resource: { group: 'events.k8s.io', plural: 'events' } },
  { file: 'deployments', resource: { group: 'apps', plural: 'deployments' } },
  { file: 'replicasets', resource: { group: 'apps', plural: 'replicasets' } },
  { file: 'statefulsets', resource: { group: 'apps', plural: 'statefulsets' } },
  { file: 'daemonsets', resource: { group: 'apps', plural: 'daemonsets' } },
  { file: 'controllerrevisions', resource: { group: 'apps', plural: 'controllerrevisions' } },
  { file: 'jobs', resource: { group: 'batch', plural: 'jobs' } },
  { file: 'cronjobs', resource: { group: 'batch', plural: 'cronjobs' } },
  { file: 'horizontalpodautoscalers', resource: { group: 'autoscaling', plural: 'horizontalpodautoscalers' } },
  { file: 'ingresses', resource: { group: 'networking.k8s.io', plural: 'ingresses' } },
  { file: 'ingressclasses', resource: { group: 'networking.k8s.io', plural: 'ingressclasses' } },
  { file: 'storageclasses', resource: { group: 'storage.k8s.io', plural: 'storageclasses' } },
  { file: 'roles', resource: { group: 'rbac.authorization.k8s.io', plural: 'roles' } },
  { file: 'rolebindings', resource: { group: 'rbac.authorization.k8s.io', plural: 'rolebindings' } },
  { file: 'clusterroles', resource: { group: 'rbac.authorization.k8s.io', plural: 'clusterroles' } },
  { file: 'clusterrolebindings', resource: { group: 'rbac.authorization.k8s.io', plural: 'clusterrolebindings' } },
  { file: 'leases', resource: { group: 'coordination.k8s.io', plural: 'leases' } },
  { file: 'apiservices', resource: { group: 'apiregistration.k8s.io', plural: 'apiservices' } },
  {
    file: 'customresourcedefinitions',
    resource: { group: 'apiextensions.k8s.io', plural: 'customresourcedefinitions' },
  },
  { file: 'widgets.example.com', resource: { group: 'example.com', plural: 'widgets' } },
  { file: 'gadgets.example.com', resource: { group: 'example.com', plural: 'gadgets' } },
];

const PROFILES: Profile[] = ['v1.28', 'v1.36'];

function rowKey(metadata: any): string {
  return metadata.uid ?? `${metadata.namespace ?? ''}/${metadata.name}`;
}

/**
 * Named exception "sub-second event times": events written through events.k8s.io carry
 * microsecond times (eventTime, series.lastObservedTime) while the Date header that gives the
 * capture time is cut to the second, so the server rendered somewhere in [Date, Date + 1 s) and
 * the age of such an event can be one second more than at Date itself. For these columns a
 * cell must equal the one printed at Date or the one printed just before Date + 1 s; every
 * other cell must equal the one printed at Date.
 */
const SUB_SECOND_AGE_COLUMNS: Record<string, string[]> = {
  events: ['Last Seen', 'First Seen'],
  'events.events.k8s.io': ['Last Seen', 'First Seen'],
};

/** Compare printed tables with the captured one, row by row (rows matched by uid). */
function assertSameTable(profile: Profile, file: string, printed: any, objects: any[], later?: any): void {
  const captured = load(profile, `tables/${file}.json`);
  assert.deepEqual(printed.columnDefinitions, captured.columnDefinitions, `${profile} ${file}: column definitions`);
  const lenient = new Set(
    (SUB_SECOND_AGE_COLUMNS[file] ?? []).map((name) =>
      captured.columnDefinitions.findIndex((c: any) => c.name === name),
    ),
  );
  const byKey = new Map<string, [any, any]>();
  objects.forEach((o, i) => byKey.set(rowKey(o.metadata), [printed.rows[i], later?.rows[i]]));
  assert.equal(printed.rows.length, captured.rows.length, `${profile} ${file}: row count`);
  for (const row of captured.rows) {
    const key = rowKey(row.object.metadata);
    const mine = byKey.get(key);
    assert.ok(mine, `${profile} ${file}: no printed row for ${key}`);
    const [atDate, justBeforeNextSecond] = mine;
    const where = `${profile} ${file} ${row.object.metadata.namespace ?? ''}/${row.object.metadata.name}`;
    const cells = atDate.cells.map((cell: unknown, j: number) =>
      lenient.has(j) && justBeforeNextSecond && cell !== row.cells[j] ? justBeforeNextSecond.cells[j] : cell,
    );
    assert.deepEqual(cells, row.cells, `${where}: cells`);
    assert.deepEqual(atDate.conditions, row.conditions, `${where}: row conditions`);
  }
}

for (const profile of PROFILES) {
  test(`printed tables match the ${profile} captures for every kind`, async (t) => {
    for (const { file, resource, list, only } of KINDS) {
      await t.test(file, () => {
        const items = load(profile, `lists/${list ?? file}.json`).items;
        const objects =
          only === undefined
            ? items
            : items.filter((o: any) => `${o.metadata.namespace ?? ''}/${o.metadata.name}` === only);
        const now = captureTime(profile, file);
        const printed = printTable(resource, objects, { profile, now });
        assert.ok(printed, `${file}: no printer`);
        const later =
          file in SUB_SECOND_AGE_COLUMNS
            ? printTable(resource, objects, { profile, now: new Date(now.getTime() + 999) })
            : undefined;
        assertSameTable(profile, file, printed, objects, later);
      });
    }
  });

  test(`widget columns come from a given CustomResourceDefinition (${profile})`, () => {
    const crd = load(profile, 'lists/customresourcedefinitions.json').items.find(
      (c: any) => c.metadata.name === 'widgets.example.com',
    );
    const objects = load(profile, 'lists/widgets.example.com.json').items;
    const now = captureTime(profile, 'widgets.example.com');
    const printed = printTable({ group: 'example.com', plural: 'widgets' }, objects, { profile, now, crd });
    assertSameTable(profile, 'widgets.example.com', printed, objects);
  });
}

test('a resource the simulator does not know has no table', () => {
  const now = new Date('2026-12-17T00:00:00Z');
  assert.equal(printTable({ group: 'example.org', plural: 'things' }, [], { profile: 'v1.36', now }), undefined);
});

test('human durations follow the server rules at every boundary', () => {
  const s = 1000;
  const m = 60 * s;
  const h = 60 * m;
  const d = 24 * h;
  const cases: [string, number, string][] = [
    ['clock skew of up to a second reads as zero', -1500, '0s'],
    ['larger skew is invalid', -2 * s, '<invalid>'],
    ['partial seconds are dropped', 46 * s + 999, '46s'],
    ['seconds up to two minutes', 119 * s, '119s'],
    ['two minutes', 2 * m, '2m'],
    ['minutes and seconds below ten minutes', 3 * m + 17 * s, '3m17s'],
    ['ten minutes drop the seconds', 10 * m + 59 * s, '10m'],
    ['minutes up to three hours', 179 * m, '179m'],
    ['three hours', 3 * h, '3h'],
    ['hours and minutes below eight hours', 7 * h + 59 * m, '7h59m'],
    ['hours up to two days', 47 * h + 59 * m, '47h'],
    ['days and hours below eight days', 2 * d + 3 * h, '2d3h'],
    ['whole days', 7 * d, '7d'],
    ['days up to two years', 729 * d, '729d'],
    ['years and days below eight years', 2 * 365 * d + 10 * d, '2y10d'],
    ['whole years', 3 * 365 * d, '3y'],
    ['years only from eight years', 9 * 365 * d + 100 * d, '9y'],
  ];
  for (const [description, ms, expected] of cases) {
    assert.equal(humanDuration(ms), expected, description);
  }
});

test('pod status reasons beyond the captured ones', () => {
  const now = new Date('2026-12-17T06:00:00Z');
  const running = { running: { startedAt: '2026-12-17T05:00:00Z' } };
  const base = (spec: object, status: object, metadata: object = {}) => ({
    metadata: { name: 'p', creationTimestamp: '2026-12-17T05:00:00Z', ...metadata },
    spec: { containers: [{ name: 'app' }], ...spec },
    status: { phase: 'Running', ...status },
  });
  const init = { initContainers: [{ name: 'init' }], containers: [{ name: 'app' }] };
  const cases: [string, object, string, string, string?][] = [
    [
      'failed init container without reason shows its exit code',
      base(init, {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', state: { terminated: { exitCode: 2 } } }],
      }),
      '0/1',
      'Init:ExitCode:2',
    ],
    [
      'killed init container shows the signal',
      base(init, {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', state: { terminated: { exitCode: 137, signal: 9 } } }],
      }),
      '0/1',
      'Init:Signal:9',
    ],
    [
      'waiting init container shows its reason',
      base(init, {
        phase: 'Pending',
        initContainerStatuses: [{ name: 'init', state: { waiting: { reason: 'ErrImagePull' } } }],
      }),
      '0/1',
      'Init:ErrImagePull',
    ],
    [
      'a started sidecar counts as a ready container',
      base(
        { initContainers: [{ name: 'proxy', restartPolicy: 'Always' }], containers: [{ name: 'app' }] },
        {
          conditions: [{ type: 'Initialized', status: 'True' }],
          initContainerStatuses: [
            {
              name: 'proxy',
              started: true,
              ready: true,
              restartCount: 2,
              state: running,
              lastState: { terminated: { finishedAt: '2026-12-17T05:57:00Z' } },
            },
          ],
          containerStatuses: [{ name: 'app', ready: true, restartCount: 0, state: running }],
        },
      ),
      '2/2',
      'Running',
      '2 (3m ago)',
    ],
    [
      'a gated pod is SchedulingGated',
      base(
        {},
        { phase: 'Pending', conditions: [{ type: 'PodScheduled', status: 'False', reason: 'SchedulingGated' }] },
      ),
      '0/1',
      'SchedulingGated',
    ],
    [
      'a deleted pod on a lost node is Unknown',
      base({}, { reason: 'NodeLost' }, { deletionTimestamp: '2026-12-17T05:59:00Z' }),
      '0/1',
      'Unknown',
    ],
    [
      'a deleted pod that finished keeps its reason',
      base(
        {},
        {
          phase: 'Succeeded',
          containerStatuses: [{ name: 'app', state: { terminated: { exitCode: 0, reason: 'Completed' } } }],
        },
        { deletionTimestamp: '2026-12-17T05:59:00Z' },
      ),
      '0/1',
      'Completed',
    ],
    [
      'a container exiting without reason shows the exit code',
      base({}, { containerStatuses: [{ name: 'app', state: { terminated: { exitCode: 3 } } }] }),
      '0/1',
      'ExitCode:3',
    ],
    [
      'one completed container beside a running one is Running when the pod is ready',
      base(
        { containers: [{ name: 'a' }, { name: 'b' }] },
        {
          conditions: [{ type: 'Ready', status: 'True' }],
          containerStatuses: [
            { name: 'a', state: { terminated: { exitCode: 0, reason: 'Completed' } } },
            { name: 'b', ready: true, state: running },
          ],
        },
      ),
      '1/2',
      'Running',
    ],
    [
      'and NotReady when it is not',
      base(
        { containers: [{ name: 'a' }, { name: 'b' }] },
        {
          conditions: [{ type: 'Ready', status: 'False' }],
          containerStatuses: [
            { name: 'a', state: { terminated: { exitCode: 0, reason: 'Completed' } } },
            { name: 'b', ready: true, state: running },
          ],
        },
      ),
      '1/2',
      'NotReady',
    ],
  ];
  for (const [description, pod, ready, status, restarts] of cases) {
    const row = printTable({ group: '', plural: 'pods' }, [pod], { profile: 'v1.36', now })!.rows[0];
    assert.deepEqual([row.cells[1], row.cells[2], row.cells[3]], [ready, status, restarts ?? '0'], description);
  }
});

test('bookmark rows of Table watches are the rows of an empty object, as captured', () => {
  const watches: [string, ResourceRef][] = [
    ['pods-table-watch', { group: '', plural: 'pods' }],
    ['pods-table-watch-bookmark-only', { group: '', plural: 'pods' }],
    ['nodes-table-watch', { group: '', plural: 'nodes' }],
  ];
  for (const profile of PROFILES) {
    for (const [file, resource] of watches) {
      const lines = readFileSync(join(REALAPI, profile, 'watch', `${file}.ndjson`), 'utf8')
        .split('\n')
        .filter((l) => l !== '');
      const bookmarks = lines.map((l) => JSON.parse(l)).filter((e) => e.type === 'BOOKMARK');
      assert.ok(bookmarks.length > 0, `${profile} ${file}: no bookmark`);
      const empty = { metadata: { resourceVersion: bookmarks[0].object.metadata.resourceVersion } };
      const printed = printTable(resource, [empty], { profile, now: new Date() })!;
      for (const b of bookmarks) {
        assert.deepEqual(printed.rows[0].cells, b.object.rows[0].cells, `${profile} ${file}`);
        if (b.object.columnDefinitions !== null)
          assert.deepEqual(printed.columnDefinitions, b.object.columnDefinitions, `${profile} ${file}: columns`);
      }
    }
  }
});
