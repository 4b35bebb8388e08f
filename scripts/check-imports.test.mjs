// The folder-circle check: on small trees that show each way a circle or a backward import can be written, and on
// the page itself, which must have none. Run by scripts/test.sh: `node --test scripts/check-imports.test.mjs`.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const checker = path.join(here, 'check-imports.mjs');
const scratch = mkdtempSync(path.join(tmpdir(), 'check-imports-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

let trees = 0;
// A tree of the given files (path -> text) and the checker's verdict on it.
function check(files) {
  const root = path.join(scratch, String(trees++));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  const run = spawnSync(process.execPath, [checker, root], { encoding: 'utf8' });
  const lines = run.stdout.trim().split('\n');
  return { status: run.status, lines: lines.slice(0, -1), summary: lines.at(-1) };
}

describe('the folder-circle check', () => {
  it('finds a circle however its imports are written', () => {
    const cases = [
      ['a named import', "import { b } from '../b/b';"],
      ['a type import over several lines', "import type {\n  B,\n  C,\n} from '../b/b';"],
      ['a default and named import', "import b, { c } from '../b/b';"],
      ['a namespace import', "import * as b from '../b/b';"],
      ['a re-export', "export { b } from '../b/b';"],
      ['an export of everything', "export * from '../b/b';"],
      ['an import for its effect', "import '../b/b';"],
      ['a lazy import', "const b = lazy(() => import('../b/b'));"],
      ['an import of the folder', "import { b } from '../b';"],
    ];
    for (const [description, line] of cases) {
      const { status, lines } = check({
        'a/a.ts': `${line}\nexport const a = 1;\n`,
        [description === 'an import of the folder' ? 'b/index.ts' : 'b/b.ts']: "import { a } from '../a/a';\n",
      });
      assert.equal(status, 1, description);
      assert.deepEqual(lines.slice(0, 2), ['folder circle: {a, b}', '  a -> b -> a'], description);
    }
  });

  it('names each import that leads back into its own folder, and only those', () => {
    // views/x -> views/y through a file that leads back, and through one that does not.
    const { status, lines, summary } = check({
      'views/x/Page.tsx': "import { Row } from '../y/Row';\nimport { format } from '../y/format';\n",
      'views/x/cells.ts': 'export const cell = 1;\n',
      'views/y/Row.tsx': "import { cell } from '../x/cells';\n",
      'views/y/format.ts': 'export const format = 1;\n',
    });
    assert.equal(status, 1);
    assert.deepEqual(lines, [
      'folder circle: {views/x, views/y}',
      '  views/x -> views/y -> views/x',
      'runs back up: views/x/Page.tsx -> views/y/Row.tsx',
    ]);
    assert.match(summary, /: 1 folder circle, 1 import running back up \(4 files in 2 folders\)$/);
  });

  it('lists every circle of a group of folders', () => {
    const { lines } = check({
      'state/app_state.hpp': '#include "commands/cache.hpp"\n#include "streams/registry.hpp"\n',
      'commands/cache.hpp': '#pragma once\n',
      'commands/run.cpp': '#include "state/app_state.hpp"\n#include "streams/registry.hpp"\n',
      'streams/registry.hpp': '#include <map>\n',
      'streams/control.cpp': '#include "state/app_state.hpp"\n',
    });
    assert.deepEqual(lines, [
      'folder circle: {commands, state, streams}',
      '  commands -> state -> commands',
      '  commands -> streams -> state -> commands',
      '  state -> streams -> state',
      'runs back up: commands/run.cpp -> state/app_state.hpp',
      'runs back up: streams/control.cpp -> state/app_state.hpp',
    ]);
  });

  it('passes a tree whose folders only depend downwards', () => {
    const { status, lines, summary } = check({
      'app/main.cpp': '#include "kube/client.hpp"\n#include <vector>\n#include "generated/assets.hpp"\n',
      'kube/client.hpp': '#include "codec/json.hpp"\n',
      'kube/client.cpp': '#include "client.hpp"\n',
      'codec/json.hpp': '// #include "kube/client.hpp" was here once\n',
      'frame/slots.ts': "export const all = import.meta.glob('../views/*/slots.ts');\n",
      'views/a/slots.ts': "import { x } from 'react';\nimport '../../frame/slots';\nimport './a.css';\n",
      // A test beside its view, and a test helper that reaches the view.
      'views/a/a.test.ts': "import { oracle } from '../../testing/oracle';\n",
      'testing/oracle.ts': "import { a } from '../views/a/slots';\n",
    });
    assert.equal(status, 0, lines.join('\n'));
    assert.deepEqual(lines, []);
    assert.match(summary, /: 0 folder circles, 0 includes running back up/);
  });
});

describe('the project', () => {
  for (const [what, folder] of [
    ['the page', '../ui/src'],
    ['the core', '../src'],
  ]) {
    it(`${what} has no folder circle and no import running back up`, () => {
      const run = spawnSync(process.execPath, [checker, path.join(here, folder)], { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stdout);
    });
  }
});
