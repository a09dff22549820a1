// bindClientDevice(): registering this device with the key management service named in the
// current workspace's session, under a temporary home folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync }
  from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, beforeEach, test } from 'node:test';
import { loadAddon, payloadOf } from './helpers/addon.mjs';
import { mintJwt, WORKSPACE_ID } from './helpers/jwt.mjs';
import { createdAnswer, startKeyManagementService } from './helpers/key_management_service.mjs';

const service = await startKeyManagementService();
process.env.SSL_CERT_FILE = service.caFile;
delete process.env.https_proxy;
delete process.env.HTTPS_PROXY;
const { bindClientDevice } = loadAddon();
const roots = [];
after(async () => {
  await service.close();
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

// A fresh home folder; OM_CONFIG_PATH unset, so the configuration is <home>/.ombrel.
let config;
beforeEach(() => {
  const home = mkdtempSync(join(tmpdir(), 'trelvo-auth-bind-'));
  roots.push(home);
  process.env.HOME = home;
  delete process.env.OM_CONFIG_PATH;
  config = join(home, '.ombrel');
});

const workspaceDir = () => join(config, 'workspaces', WORKSPACE_ID);
const mode = (path) => statSync(path).mode & 0o777;

// The current workspace with a stored session whose token names `services`; returns the token.
async function storeSession(services = { morikeep: `${service.url}kms` }) {
  const token = await mintJwt({ services });
  mkdirSync(workspaceDir(), { recursive: true });
  writeFileSync(join(config, 'current_workspace'), WORKSPACE_ID);
  writeFileSync(join(workspaceDir(), 'auth.json'),
    JSON.stringify({ access_token: token, token_type: 'Bearer', expires_at: 0 }, null, 2));
  return token;
}

test('resolves to undefined after registering once and storing the key privately', async () => {
  const token = await storeSession();
  service.script(createdAnswer('9F1C2A58-8E4B-4C3D-9A1B-2C3D4E5F6A7B', 'c2VjcmV0IGtleQ=='));
  const before = service.requests.length;
  assert.equal(bindClientDevice.name, 'bindClientDevice');
  const promise = bindClientDevice('ignored', 42);  // arguments are ignored
  assert.ok(promise instanceof Promise);
  assert.equal(await promise, undefined);

  assert.equal(service.requests.length - before, 1);
  const request = service.requests[before];
  assert.equal(request.method, 'POST');
  assert.equal(request.path, '/kms/create-client');
  const names = request.rawHeaders.filter((_, i) => i % 2 === 0);
  const at = (name) => names.indexOf(name);
  assert.ok(at('authorization') >= 0 && at('authorization') < at('content-type'));
  assert.ok(at('content-type') < at('user-agent'));
  const value = (name) => request.rawHeaders[2 * at(name) + 1];
  assert.equal(value('authorization'), `Bearer ${token}`);  // expired, sent as stored
  assert.equal(value('content-type'), 'application/json');
  assert.equal(request.body, JSON.stringify({ name: hostname(), description: hostname() }));

  const keyFile = join(workspaceDir(), 'secretkey.json');
  assert.equal(readFileSync(keyFile, 'utf8'),
    '{\n  "client_id": "9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b",\n'
    + '  "client_key": "c2VjcmV0IGtleQ=="\n}');
  const deviceFile = join(config, 'device.json');
  const identity = JSON.parse(readFileSync(deviceFile, 'utf8'));
  assert.deepEqual(Object.keys(identity), ['device_instance_id', 'device_name']);
  assert.equal(identity.device_name, hostname());
  assert.match(identity.device_instance_id,
    /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(mode(keyFile), 0o600);
  assert.equal(mode(deviceFile), 0o600);

  assert.equal(await bindClientDevice(), undefined);  // bound: nothing is sent again
  assert.equal(service.requests.length - before, 1);
});

test('OM_CONFIG_PATH chooses the folder; a conflict stores nothing and the next call asks again',
  async () => {
    config = join(process.env.HOME, 'elsewhere');
    process.env.OM_CONFIG_PATH = config;
    await storeSession();
    service.script({ status: 409, body: 'exists' }, createdAnswer());
    const before = service.requests.length;
    assert.equal(await bindClientDevice(), undefined);
    assert.equal(existsSync(join(workspaceDir(), 'secretkey.json')), false);
    assert.equal(await bindClientDevice(), undefined);
    assert.equal(service.requests.length - before, 2);
    assert.ok(existsSync(join(workspaceDir(), 'secretkey.json')));
    assert.equal(existsSync(join(process.env.HOME, '.ombrel')), false);
  });

test('failures reject with the library error payload', async (t) => {
  const cases = [
    {
      name: 'refused by the service',
      arrange: async () => {
        await storeSession();
        service.script({ status: 401, body: '{"error":"token expired"}' });
      },
      type: 'SERVER_ERROR',
      message: 'Server error: Morikeep returned 401: {"error":"token expired"}',
    },
    {
      name: 'no current workspace',
      arrange: async () => {},
      type: 'STORE_ERROR',
      message: 'Token store error: No current workspace set. Run `daskor login` or '
        + '`daskor workspaces switch` first.',
    },
    {
      name: 'no key management endpoint',
      arrange: () => storeSession({ secrets: 'https://secrets.example.test' }),
      type: 'INVALID_TOKEN',
      message: 'Invalid token: Token does not include a Morikeep endpoint in the services claim',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const home = mkdtempSync(join(tmpdir(), 'trelvo-auth-bind-'));
      roots.push(home);
      process.env.HOME = home;
      config = join(home, '.ombrel');
      await c.arrange();
      const before = service.requests.length;
      const error = await bindClientDevice().then(() => assert.fail('resolved'), (e) => e);
      assert.ok(error instanceof Error);
      const payload = payloadOf(error);
      assert.equal(payload.type, c.type);
      assert.equal(payload.message, c.message);
      assert.equal(existsSync(join(workspaceDir(), 'secretkey.json')), false);
      if (c.type !== 'SERVER_ERROR') assert.equal(service.requests.length, before);
    });
  }
});
