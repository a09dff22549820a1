// index.d.ts as a TypeScript application sees it: program.ts and legacy.cts use every export
// under strict, nodenext settings, and each of their @ts-expect-error lines must fail (tsc
// reports an expectation that did not fail as an error of its own).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

test('tsc accepts the program and rejects every misuse it marks', () => {
  const tsc = join(here, 'node_modules', 'typescript', 'bin', 'tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', here], { encoding: 'utf8' });
  assert.equal(result.status, 0, `${result.stdout}${result.stderr}`);
});
