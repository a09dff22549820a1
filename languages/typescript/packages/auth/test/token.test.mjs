// The token object getToken() resolves to, and the cache behind it.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { loadAddon } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN, WORKSPACE_ID } from './helpers/jwt.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const { AccessKeyStrategy } = loadAddon();
after(() => service.close());

test('the token object has its five properties in order', async () => {
  const answer = await tokenAnswer({
    iss: 'https://issuer.example.test', sub: 'client:42',
    services: { morikeep: 'https://keep.example.test/v1', secrets: 'https://secrets.example.test' },
  });
  service.script(answer);
  const token = await AccessKeyStrategy.create(ORN, ACCESS_KEY).getToken('ignored', 1);
  assert.deepEqual(Object.keys(token), ['token', 'subject', 'workspaceId', 'issuer', 'services']);
  assert.equal(token.token, JSON.parse(answer.body).accessToken);
  assert.equal(token.subject, 'client:42');
  assert.equal(token.workspaceId, WORKSPACE_ID);
  assert.equal(token.issuer, 'https://issuer.example.test/');
  assert.deepEqual(Object.keys(token.services).sort(), ['morikeep', 'secrets']);
  assert.equal(token.services.morikeep, 'https://keep.example.test/v1');
  assert.equal(token.services.secrets, 'https://secrets.example.test/');
});

test('a token without services has an empty services object; the request is as expected',
  async () => {
    const before = service.requests.length;
    const token = await AccessKeyStrategy.create(ORN, ACCESS_KEY).getToken();
    assert.deepEqual(token.services, {});
    const request = service.requests[before];
    assert.equal(request.path, '/api/authorise');
    assert.deepEqual(JSON.parse(request.body), { accessKey: ACCESS_KEY });
  });

test('10,000 concurrent calls on a fresh strategy make exactly one request', async () => {
  const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
  const before = service.requests.length;
  const tokens = await Promise.all(Array.from({ length: 10000 }, () => strategy.getToken()));
  assert.equal(service.requests.length - before, 1);
  assert.ok(tokens.every((t) => t.token === tokens[0].token));
  const again = await strategy.getToken();
  assert.equal(again.token, tokens[0].token);
  assert.equal(service.requests.length - before, 1);
});
