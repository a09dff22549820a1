// The installed package's install script building from source without the build tools, its
// test of the prebuilt module, and its entry without the module: each says what is missing and
// how to get it, without a stack trace.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const installed = dirname(require.resolve('trelvo-auth/package.json'));
const scratch = mkdtempSync(join(tmpdir(), 'trelvo-auth-install-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

const packages = readFileSync(join(installed, 'cpp', 'cmake', 'build-packages.txt'), 'utf8')
  .split('\n').filter((line) => line && !line.startsWith('#'));

// A folder for PATH holding the named tools of this machine's PATH.
function toolFolder(name, tools) {
  const dir = join(scratch, name);
  mkdirSync(dir);
  for (const tool of tools) {
    const found = spawnSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim();
    if (found) symlinkSync(found, join(dir, tool));
  }
  return dir;
}

const CASES = [
  {
    name: 'without cmake',
    path: toolFolder('no-cmake', ['ninja', 'make', 'cc', 'c++', 'gcc', 'g++', 'pkg-config']),
    missing: ['cmake (3.25 or later)'],
  },
  {
    name: 'with nothing on PATH',
    path: toolFolder('nothing', []),
    missing: ['cmake (3.25 or later)', 'ninja (or make)', 'a C compiler (cc)',
      'a C++20 compiler (c++)', 'pkg-config (it finds libcurl, OpenSSL and ICU)'],
  },
  {
    name: 'where pkg-config finds no library',
    path: process.env.PATH,
    env: { PKG_CONFIG_LIBDIR: toolFolder('no-pc-files', []), PKG_CONFIG_PATH: '' },
    missing: ['libcurl (pkg-config module libcurl)', 'OpenSSL 3 (pkg-config module openssl)',
      'ICU (pkg-config module icu-uc)'],
  },
];

for (const { name, path, env: extra = {}, missing } of CASES) {
  test(`the install script ${name} names the misses and the Debian packages`, () => {
    const env = { ...process.env, ...extra, PATH: path, TRELVO_AUTH_BUILD_FROM_SOURCE: '1' };
    const result = spawnSync(process.execPath, [join(installed, 'scripts', 'build.mjs')],
      { env, encoding: 'utf8' });
    const output = result.stdout + result.stderr;
    assert.equal(result.status, 1, output);
    const lines = output.trim().split('\n');
    assert.equal(lines[0], 'trelvo-auth: cannot build the native module; missing:');
    assert.deepEqual(lines.filter((l) => l.startsWith('  - ')), missing.map((m) => `  - ${m}`));
    assert.ok(lines.includes(`  sudo apt-get install ${packages.join(' ')}`), output);
    assert.doesNotMatch(output, /ENOENT|^\s+at /m);
  });
}

test('loading the module without its built file says how to build it', () => {
  const copy = join(scratch, 'unbuilt', 'trelvo-auth');
  mkdirSync(copy, { recursive: true });
  for (const file of ['package.json', 'index.js', 'binding.js']) {
    copyFileSync(join(installed, file), join(copy, file));
  }
  assert.throws(() => require(copy), (error) => {
    assert.equal(error.code, 'MODULE_NOT_FOUND');
    assert.match(error.message, /^trelvo-auth: the native module .*build\/trelvo_auth\.node has not been built\. Build it with `npm rebuild trelvo-auth`/);
    return true;
  });
});

test('the prebuilt module is taken only when it loads', async () => {
  const { PREBUILT_FILE, moduleLoads } =
    await import(pathToFileURL(join(installed, 'scripts', 'prebuilt.mjs')).href);
  assert.deepEqual(moduleLoads(PREBUILT_FILE), { loads: true, reason: '' });
  const broken = join(scratch, 'broken.node');
  writeFileSync(broken, 'not a shared object\n'.repeat(100));
  const { loads, reason } = moduleLoads(broken);
  assert.equal(loads, false);
  assert.match(reason, /^Error: .*broken\.node: invalid ELF header$/, reason);
});
