// OidcFederationStrategy: the factories, the exchange of getJwt's identity token, and the
// load/save token store, against the loopback token service.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { loadAddon, payloadOf } from './helpers/addon.mjs';
import { OTHER_WORKSPACE_ID, ORN, WORKSPACE_ID } from './helpers/jwt.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const { OidcFederationStrategy } = loadAddon();
after(() => service.close());

// A getJwt that counts its calls and resolves to `id-<n>`.
function countingGetJwt() {
  const getJwt = async () => `id-${++getJwt.calls}`;
  getJwt.calls = 0;
  return getJwt;
}

// The library error of a rejected getToken().
async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return payloadOf(error);
  }
  throw new Error('getToken() resolved');
}

test('the class has its two factories and getToken, and no constructor', () => {
  assert.deepEqual(Object.getOwnPropertyNames(OidcFederationStrategy).filter(
    (name) => name.startsWith('create')), ['create', 'createWithStore']);
  for (const name of ['create', 'createWithStore']) {
    const descriptor = Object.getOwnPropertyDescriptor(OidcFederationStrategy, name);
    assert.equal(descriptor.writable || descriptor.enumerable || descriptor.configurable, false);
  }
  assert.deepEqual(Object.keys(OidcFederationStrategy.prototype), ['getToken']);
  assert.throws(() => new OidcFederationStrategy(), { message: /can not new it/ });
  const strategy = OidcFederationStrategy.create(ORN, async () => 'x');
  assert.ok(strategy instanceof OidcFederationStrategy);
  assert.throws(() => OidcFederationStrategy.prototype.getToken.call({}),
    { code: 'InvalidArg', message: /`OidcFederationStrategy`/ });
});

test('an async getJwt is exchanged with the workspace for a token', async () => {
  const getJwt = countingGetJwt();
  const before = service.requests.length;
  const token = await OidcFederationStrategy.create(ORN, getJwt).getToken();
  assert.equal(token.workspaceId, WORKSPACE_ID);
  const request = service.requests[before];
  assert.equal(request.path, '/api/authorise');
  assert.equal(request.headers['content-type'], 'application/json');
  assert.equal(request.body, `{"oidcToken":"id-1","workspaceId":"${WORKSPACE_ID}"}`);
});

test('getJwt runs with this undefined and exactly one undefined argument', async () => {
  const seen = [];
  const getJwt = function (...args) { seen.push({ self: this, args }); return Promise.resolve(''); };
  await OidcFederationStrategy.create(ORN, getJwt).getToken();
  assert.equal(seen.length, 1);
  assert.equal(seen[0].self, undefined);
  assert.deepEqual(seen[0].args, [undefined]);
  assert.match(service.requests.at(-1).body, /^\{"oidcToken":"",/);
});

test('getJwt runs once per refresh: 1,000 concurrent calls make one call and one request',
  async () => {
    const getJwt = countingGetJwt();
    const strategy = OidcFederationStrategy.create(ORN, getJwt);
    const before = service.requests.length;
    const tokens = await Promise.all(Array.from({ length: 1000 }, () => strategy.getToken()));
    assert.ok(tokens.every((t) => t.token === tokens[0].token));
    await strategy.getToken();
    assert.equal(getJwt.calls, 1);
    assert.equal(service.requests.length - before, 1);
  });

test('failures of getJwt reject with SERVER_ERROR and send nothing', async () => {
  const cases = [
    ['rejection', () => Promise.reject(new Error('denied')),
      'Server error: getJwt rejected: GenericFailure, Error: denied'],
    ['rejection without a reason', () => Promise.reject(),
      'Server error: getJwt rejected: GenericFailure, undefined'],
    ['a number', async () => 42, /^Server error: getJwt rejected: StringExpected, .*42/],
    ['a plain string', () => 'id-token', 'Server error: getJwt callback did not run'],
    ['a synchronous throw', () => { throw new Error('boom'); },
      'Server error: getJwt callback did not run'],
    ['a thenable without catch', () => ({ then: () => 7 }),
      'Server error: getJwt callback did not run'],
  ];
  for (const [name, getJwt, message] of cases) {
    const before = service.requests.length;
    const payload = await rejection(OidcFederationStrategy.create(ORN, getJwt).getToken());
    assert.equal(payload.type, 'SERVER_ERROR', name);
    if (message instanceof RegExp) assert.match(payload.message, message, name);
    else assert.equal(payload.message, message, name);
    assert.equal(service.requests.length, before, name);
  }
});

test('a thenable that calls its fulfilment handler twice counts once', async () => {
  const thenable = {
    then(onFulfilled) {
      onFulfilled('first');
      onFulfilled('second');
      return { catch() { return undefined; } };
    },
  };
  await OidcFederationStrategy.create(ORN, () => thenable).getToken();
  assert.match(service.requests.at(-1).body, /^\{"oidcToken":"first",/);
});

test('a token for another workspace is refused on every call while it is cached', async () => {
  service.script(await tokenAnswer({ workspace: `ws:${OTHER_WORKSPACE_ID}` }));
  const getJwt = countingGetJwt();
  const strategy = OidcFederationStrategy.create(ORN, getJwt);
  for (let call = 0; call < 2; call++) {
    const payload = await rejection(strategy.getToken());
    assert.equal(payload.type, 'WORKSPACE_MISMATCH');
    assert.equal(payload.actual, OTHER_WORKSPACE_ID);
  }
  assert.equal(getJwt.calls, 1);
});

test('factories check their arguments in order', () => {
  const fn = async () => 'x';
  const cases = [
    ['orn not a string', () => OidcFederationStrategy.create(42, fn), 'StringExpected'],
    ['getJwt not a function', () => OidcFederationStrategy.create(ORN, 'x'), 'FunctionExpected'],
    ['getJwt missing', () => OidcFederationStrategy.create(ORN), 'FunctionExpected'],
    ['endpoint a number', () => OidcFederationStrategy.create(ORN, fn, 7), 'StringExpected'],
    ['load not a function', () => OidcFederationStrategy.createWithStore(ORN, fn, {}, fn),
      'FunctionExpected'],
    ['save not a function', () => OidcFederationStrategy.createWithStore(ORN, fn, fn, null),
      'FunctionExpected'],
    ['getJwt checked before load', () => OidcFederationStrategy.createWithStore(ORN, 1, 2, 3),
      'FunctionExpected'],
  ];
  for (const [name, call, code] of cases) {
    assert.throws(call, (e) => e.code === code && (code !== 'FunctionExpected' || e.message === ''),
      name);
  }
  const invalid = [
    ['invalid ORN', () => OidcFederationStrategy.create('orn:x', fn), 'INVALID_ORN'],
    ['invalid endpoint', () => OidcFederationStrategy.create(ORN, fn, 'not a url'), 'INVALID_URL'],
  ];
  for (const [name, call, type] of invalid) {
    assert.throws(call, (e) => payloadOf(e).type === type, name);
  }
});

test('an endpoint of null, undefined or "" is no endpoint; another one keeps its path',
  async () => {
    for (const endpoint of [null, undefined, '']) {
      const before = service.requests.length;
      await OidcFederationStrategy.create(ORN, async () => 'x', endpoint).getToken();
      assert.equal(service.requests[before].path, '/api/authorise', String(endpoint));
    }
    const before = service.requests.length;
    const payload = await rejection(
      OidcFederationStrategy.createWithStore(ORN, async () => 'x', async () => null,
        async () => undefined, `${service.url}base`).getToken());
    assert.equal(service.requests[before].path, '/base/api/authorise');
    assert.equal(payload.message, 'Server error: 404: not found');
  });

test('load answers without a token make the strategy refresh; save gets the new token',
  async () => {
    const loads = [['null', async () => null], ['undefined', async () => undefined],
      ['an object', async () => ({})], ['text that is no token', async () => 'nope'],
      ['a rejection', async () => { throw new Error('no'); }], ['a plain string', () => 'x']];
    for (const [name, load] of loads) {
      const getJwt = countingGetJwt();
      const saved = [];
      const strategy = OidcFederationStrategy.createWithStore(ORN, getJwt, load,
        async (text) => { saved.push(text); });
      const token = await strategy.getToken();
      assert.equal(getJwt.calls, 1, name);
      assert.equal(saved.length, 1, name);
      const stored = JSON.parse(saved[0]);
      assert.deepEqual(Object.keys(stored), ['access_token', 'token_type', 'expires_at'], name);
      assert.equal(stored.access_token, token.token, name);
      assert.equal(stored.token_type, 'Bearer', name);
    }
  });

test('load resolving to the text an earlier save received gives that token', async () => {
  let saved;
  const first = OidcFederationStrategy.createWithStore(ORN, countingGetJwt(), async () => null,
    async (text) => { saved = text; });
  const token = await first.getToken();
  const getJwt = countingGetJwt();
  const before = service.requests.length;
  const second = OidcFederationStrategy.createWithStore(ORN, getJwt, async () => saved,
    async () => undefined);
  assert.equal((await second.getToken()).token, token.token);
  assert.equal(getJwt.calls, 0);
  assert.equal(service.requests.length, before);
});

test('a save that rejects or resolves to a value still gives the new token', async () => {
  for (const save of [async () => { throw new Error('disk full'); }, async () => 'stored',
    () => 'not a promise', () => { throw new Error('sync'); }]) {
    const strategy = OidcFederationStrategy.createWithStore(ORN, async () => 'x',
      async () => null, save);
    assert.equal((await strategy.getToken()).workspaceId, WORKSPACE_ID);
  }
});
