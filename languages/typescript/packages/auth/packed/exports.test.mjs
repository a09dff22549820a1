// The installed package as an application finds it: every export by require and by named
// import, nothing else reachable, the module in the package (prebuilt, or built there), no
// tests shipped, and one token from the loopback token-service stand-in.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import * as namespace from 'trelvo-auth';
import {
  AccessKeyStrategy, AutoStrategy, DeviceCodeResult, DeviceSessionStrategy,
  OidcFederationStrategy, beginDeviceCodeFlow, bindClientDevice,
} from 'trelvo-auth';

const require = createRequire(import.meta.url);
const auth = require('trelvo-auth');
const installed = dirname(require.resolve('trelvo-auth/package.json'));

const imported = {
  AccessKeyStrategy, AutoStrategy, DeviceCodeResult, DeviceSessionStrategy,
  OidcFederationStrategy, beginDeviceCodeFlow, bindClientDevice,
};
const NAMES = Object.keys(imported).sort();

for (const name of NAMES) {
  test(`${name} by require and by named import`, () => {
    assert.ok(Object.hasOwn(auth, name), `${name} is missing from the module`);
    assert.equal(typeof auth[name], 'function');
    assert.equal(auth[name].name, name);
    assert.equal(imported[name], auth[name]);
    assert.equal(namespace[name], auth[name]);
  });
}

test('the module defines only the seven names; its files are not reachable', () => {
  assert.deepEqual(Object.keys(auth).filter((name) => !NAMES.includes(name)), []);
  assert.deepEqual(Object.keys(namespace).filter((name) => name !== 'default').sort(), NAMES);
  for (const inner of ['trelvo-auth/binding.js', 'trelvo-auth/index.js',
    'trelvo-auth/build/trelvo_auth.node']) {
    assert.throws(() => require(inner), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' }, inner);
  }
});

test('the package holds its sources and its module, and no tests', () => {
  const built = join(installed, 'build', 'trelvo_auth.node');
  const prebuilt = join(installed, 'prebuilds', 'linux-x64-glibc', 'trelvo_auth.node');
  assert.ok(existsSync(built));
  assert.ok(existsSync(prebuilt));
  // TRELVO_PACKED_INSTALL tells how scripts/test installed the tarball here.
  const how = process.env.TRELVO_PACKED_INSTALL;
  if (how === 'source') {
    assert.ok(existsSync(join(installed, 'build', 'cmake', 'CMakeCache.txt')),
      'the CMake build directory lies inside the package');
  } else {
    assert.equal(how, 'prebuilt');
    assert.ok(!existsSync(join(installed, 'build', 'cmake')), 'nothing was built');
    assert.ok(readFileSync(built).equals(readFileSync(prebuilt)));
  }
  for (const entry of ['CMakeLists.txt', 'cmake/build-packages.txt',
    'packages/trelvo-auth/CMakeLists.txt', 'packages/trelvo-auth/src/error.hpp']) {
    assert.ok(existsSync(join(installed, 'cpp', entry)), entry);
  }
  assert.deepEqual(readdirSync(installed).filter((f) => /test|packed|node_modules/.test(f)), []);
  assert.ok(!existsSync(join(installed, 'cpp', 'packages', 'trelvo-auth', 'tests')));
  // The headers are a dependency of the package, installed beside it.
  assert.ok(require.resolve('node-api-headers', { paths: [installed] }));
});

test('getToken() from the loopback token service', async () => {
  const sources = process.env.TRELVO_ADDON_SOURCES;
  assert.ok(sources, 'TRELVO_ADDON_SOURCES names the add-on folder of the repository');
  const helper = (file) => import(pathToFileURL(join(sources, 'test', 'helpers', file)).href);
  const { ACCESS_KEY, ORN, WORKSPACE_ID } = await helper('jwt.mjs');
  const { startTokenService } = await helper('token_service.mjs');
  const service = await startTokenService({ claims: { sub: 'client:packed' } });
  try {
    process.env.OM_OTS_HOST = service.url;
    process.env.SSL_CERT_FILE = service.caFile;
    const token = await AccessKeyStrategy.create(ORN, ACCESS_KEY).getToken();
    assert.deepEqual(Object.keys(token), ['token', 'subject', 'workspaceId', 'issuer', 'services']);
    assert.equal(token.subject, 'client:packed');
    assert.equal(token.workspaceId, WORKSPACE_ID);
    assert.equal(service.requests.length, 1);
    assert.equal(service.requests[0].path, '/api/authorise');
  } finally {
    await service.close();
  }
});
