// DeviceSessionStrategy.fromProfile and AutoStrategy.detect, and their getToken(), under a
// temporary HOME and OM_CONFIG_PATH, against the real OAuth server and the token service
// stand-in.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, test } from 'node:test';
import { loadAddon, payloadOf } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN, WORKSPACE_ID } from './helpers/jwt.mjs';
import { startOAuthServer } from './helpers/oauth_server.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

const { AccessKeyStrategy, AutoStrategy, DeviceSessionStrategy } = loadAddon();

const VARIABLES = ['HOME', 'OM_CONFIG_PATH', 'OM_OTS_HOST', 'OM_CLIENT_ACCESS_KEY',
  'OM_WORKSPACE_ORN', 'SSL_CERT_FILE'];
let server;
let saved;
let home;

before(async () => {
  // 60-second access tokens: every getToken() of a stored session refreshes it.
  server = await startOAuthServer({ accessTokenTtl: 60 });
});
after(() => server.close());

beforeEach(() => {
  saved = Object.fromEntries(VARIABLES.map((name) => [name, process.env[name]]));
  for (const name of VARIABLES) delete process.env[name];
  home = mkdtempSync(join(tmpdir(), 'trelvo-home-'));
  process.env.HOME = home;
  process.env.OM_CONFIG_PATH = join(home, 'config');
  process.env.SSL_CERT_FILE = server.caFile;
});
afterEach(() => {
  for (const [name, value] of Object.entries(saved)) {
    if (value === undefined) delete process.env[name];
    else process.env[name] = value;
  }
  rmSync(home, { recursive: true, force: true });
});

// Writes a session the server issued as the current workspace's auth.json below `config`.
async function storeSession(config = process.env.OM_CONFIG_PATH, edit = (token) => token) {
  const { token } = await server.mintAuthJson();
  const workspace = join(config, 'workspaces', WORKSPACE_ID);
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(config, 'current_workspace'), `${WORKSPACE_ID}\n`);
  const file = join(workspace, 'auth.json');
  writeFileSync(file, JSON.stringify(edit({ ...token }), null, 2));
  return { token, file };
}

const typeOf = (fn) => {
  try {
    fn();
  } catch (error) {
    return payloadOf(error).type;
  }
  return 'no error';
};

test('fromProfile refreshes the stored session at its issuer and writes it back', async () => {
  const { token: stored, file } = await storeSession();
  const strategy = DeviceSessionStrategy.fromProfile();
  assert.ok(strategy instanceof DeviceSessionStrategy);
  const before = server.tokenRequests.refresh_token ?? 0;
  const token = await strategy.getToken();
  // A stale token is refreshed in the background: the caller has the one it started from.
  assert.equal(token.token, stored.access_token);
  assert.equal(token.workspaceId, WORKSPACE_ID);
  assert.equal(token.issuer, `${server.issuer}/`);
  assert.equal(token.subject, 'person:1');
  assert.equal(server.tokenRequests.refresh_token, before + 1);
  const written = JSON.parse(readFileSync(file, 'utf8'));
  assert.notEqual(written.refresh_token, stored.refresh_token);
  assert.equal(written.client_id, server.clientId);
  assert.equal(written.region, 'eu-west-1.aws');
  const next = await strategy.getToken();
  assert.equal(next.token, written.access_token);
});

test('without OM_CONFIG_PATH the profile lives in .ombrel of HOME', async () => {
  delete process.env.OM_CONFIG_PATH;
  await storeSession(join(home, '.ombrel'));
  const token = await DeviceSessionStrategy.fromProfile().getToken();
  assert.equal(token.workspaceId, WORKSPACE_ID);
  process.env.OM_CONFIG_PATH = '   ';  // blank counts as unset
  assert.ok(AutoStrategy.detect() instanceof AutoStrategy);
});

test('a missing profile: fromProfile throws StoreError, detect NotAuthenticated', async () => {
  assert.equal(typeOf(() => DeviceSessionStrategy.fromProfile()), 'STORE_ERROR');
  assert.equal(typeOf(() => AutoStrategy.detect()), 'NOT_AUTHENTICATED');
  mkdirSync(process.env.OM_CONFIG_PATH, { recursive: true });
  writeFileSync(join(process.env.OM_CONFIG_PATH, 'current_workspace'), WORKSPACE_ID);
  assert.equal(typeOf(() => DeviceSessionStrategy.fromProfile()), 'STORE_ERROR');  // no auth.json
  assert.equal(typeOf(() => AutoStrategy.detect()), 'NOT_AUTHENTICATED');
  await storeSession(undefined, ({ client_id: _, ...rest }) => rest);
  assert.equal(typeOf(() => DeviceSessionStrategy.fromProfile()), 'NOT_AUTHENTICATED');
  assert.equal(typeOf(() => AutoStrategy.detect()), 'NOT_AUTHENTICATED');
});

test('detect reads no options from undefined, null or primitives', () => {
  const calls = [[], [undefined], [null], [{}], ['text'], [42], [Symbol('s')], [true]];
  for (const [i, args] of calls.entries()) {
    assert.equal(typeOf(() => AutoStrategy.detect(...args)), 'NOT_AUTHENTICATED', `call ${i}`);
  }
  assert.equal(typeOf(() => AutoStrategy.detect({ accessKey: undefined })), 'NOT_AUTHENTICATED');
});

test('detect refuses option fields that are not strings, naming the field', () => {
  const cases = [
    [{ accessKey: null }, 'accessKey', /Null/],
    [{ workspaceOrn: null }, 'workspaceOrn', /Null/],
    [{ accessKey: 42, workspaceOrn: null }, 'accessKey', /Number 42/],
    [{ workspaceOrn: { a: 1 } }, 'workspaceOrn', /Object/],
  ];
  for (const [options, field, description] of cases) {
    assert.throws(() => AutoStrategy.detect(options), (error) => {
      assert.equal(error.code, 'StringExpected');
      assert.match(error.message, description);
      assert.ok(error.message.endsWith(` on AutoStrategyOptions.${field}`), error.message);
      return true;
    });
  }
});

test('detect runs the getters in order and rethrows what they throw', () => {
  const order = [];
  const boom = new Error('boom');
  const options = {
    get accessKey() { order.push('accessKey'); return undefined; },
    get workspaceOrn() { order.push('workspaceOrn'); throw boom; },
  };
  assert.throws(() => AutoStrategy.detect(options), (error) => error === boom);
  assert.deepEqual(order, ['accessKey', 'workspaceOrn']);
});

test('detect: options before the environment, the ORN checked at once', async () => {
  process.env.OM_WORKSPACE_ORN = ORN;
  assert.equal(typeOf(() => AutoStrategy.detect({ workspaceOrn: 'orn:nope' })), 'INVALID_ORN');
  process.env.OM_WORKSPACE_ORN = 'orn:nope';
  await storeSession();
  assert.equal(typeOf(() => AutoStrategy.detect()), 'INVALID_ORN');
  assert.ok(AutoStrategy.detect({ workspaceOrn: ORN }) instanceof AutoStrategy);
  delete process.env.OM_WORKSPACE_ORN;
  process.env.OM_CLIENT_ACCESS_KEY = 'not a key';
  assert.equal(typeOf(() => AutoStrategy.detect()), 'MISSING_WORKSPACE_ORN');
  process.env.OM_CLIENT_ACCESS_KEY = '';
  assert.equal(typeOf(() => AutoStrategy.detect({ workspaceOrn: ORN })), 'INVALID_ACCESS_KEY');
});

test('AutoStrategy.getToken: the stored session, or the access key', async () => {
  await storeSession();
  const bySession = AutoStrategy.detect();
  assert.equal((await bySession.getToken()).subject, 'person:1');

  const service = await startTokenService();
  try {
    process.env.OM_OTS_HOST = service.url;
    process.env.SSL_CERT_FILE = service.caFile;
    process.env.OM_CLIENT_ACCESS_KEY = ACCESS_KEY;
    process.env.OM_WORKSPACE_ORN = ORN;
    const byKey = AutoStrategy.detect();  // wins over the stored session
    service.script(await tokenAnswer({ sub: 'client:auto' }));
    const token = await byKey.getToken();
    assert.equal(token.subject, 'client:auto');
    assert.equal(service.requests.at(-1).path, '/api/authorise');
    assert.deepEqual(JSON.parse(service.requests.at(-1).body), { accessKey: ACCESS_KEY });
  } finally {
    await service.close();
  }
});

test('getToken refuses receivers of another class', async () => {
  await storeSession();
  const auto = AutoStrategy.detect();
  const session = DeviceSessionStrategy.fromProfile();
  const unwrap = (name) => `Failed to unwrap exclusive reference of \`${name}\` type from napi value`;
  assert.throws(() => DeviceSessionStrategy.prototype.getToken.call(auto),
    { code: 'InvalidArg', message: unwrap('DeviceSessionStrategy') });
  assert.throws(() => AutoStrategy.prototype.getToken.call(session),
    { code: 'InvalidArg', message: unwrap('AutoStrategy') });
  assert.throws(() => AutoStrategy.prototype.getToken.call({}),
    { code: 'InvalidArg', message: unwrap('AutoStrategy') });
  assert.throws(() => new DeviceSessionStrategy(), /can not new it/);
  assert.throws(() => new AutoStrategy(), /can not new it/);
  assert.equal(typeof AccessKeyStrategy.create, 'function');
});
