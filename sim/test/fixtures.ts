// The captured real-server answers the tests compare with: `../shared/fixtures` beside the checkout (as the C++
// tests find them), or the copy QM_FIXTURES_DIR names. A test file that imports this fails at once when they are
// missing: a comparison with nothing must not read as a pass.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

function fixturesDir(): string {
  // This file runs as dist/test/fixtures.js: four levels up is the folder that holds the checkout.
  const dir = process.env.QM_FIXTURES_DIR ?? fileURLToPath(new URL('../../../../shared/fixtures', import.meta.url));
  const realapi = join(dir, 'realapi');
  if (!existsSync(realapi)) {
    throw new Error(
      `the captured server answers are missing: ${realapi} does not exist ` +
        '(they belong in ../shared/fixtures beside the checkout; QM_FIXTURES_DIR names another copy)',
    );
  }
  return dir;
}

export const FIXTURES = fixturesDir();
/** The captures of real servers, one folder per server version (v1.28, v1.36). */
export const REALAPI = join(FIXTURES, 'realapi');
