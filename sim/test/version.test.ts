import { test } from 'node:test';
import assert from 'node:assert/strict';
import { versionInfo } from '../src/version.js';

test('version reports a 1.32 server', () => {
  const v = versionInfo();
  assert.match(v.gitVersion, /^v1\.32\.\d+$/);
  assert.equal(`v${v.major}.${v.minor}`, v.gitVersion.split('.').slice(0, 2).join('.'));
});
