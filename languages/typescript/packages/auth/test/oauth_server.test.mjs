// The loopback OAuth server that the device tests run against: its grants, its rotation and
// reuse detection, its scripted person and its counts.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { WORKSPACE_ID } from './helpers/jwt.mjs';
import { DEVICE_GRANT, startOAuthServer } from './helpers/oauth_server.mjs';

const server = await startOAuthServer();
after(() => server.close());

const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());

test('a minted grant gives auth.json content whose access token carries the claims', async () => {
  const services = { morikeep: 'https://keep.example.test/v1' };
  const { json, token } = await server.mintAuthJson({ services, accountId: 'person:7' });
  assert.deepEqual(Object.keys(JSON.parse(json)),
    ['access_token', 'refresh_token', 'token_type', 'expires_at', 'region', 'client_id']);
  assert.ok(json.startsWith('{\n  "access_token": "'));
  assert.equal(token.region, 'eu-west-1.aws');
  assert.equal(token.client_id, server.clientId);
  const claims = claimsOf(token.access_token);
  assert.equal(claims.workspace, `ws:${WORKSPACE_ID}`);
  assert.equal(claims.iss, server.issuer);
  assert.equal(claims.sub, 'person:7');
  assert.deepEqual(claims.services, services);
});

test('refresh rotates; a reused refresh token revokes the grant; requests are counted',
  async () => {
    const { token } = await server.mintAuthJson();
    server.resetCounts();
    const first = await server.refresh(token.refresh_token);
    assert.equal(first.status, 200);
    const rotated = JSON.parse(first.body).refresh_token;
    assert.ok(rotated && rotated !== token.refresh_token);
    const reused = await server.refresh(token.refresh_token);
    assert.equal(reused.status, 400);
    assert.equal(JSON.parse(reused.body).error, 'invalid_grant');
    const revoked = await server.refresh(rotated);
    assert.equal(JSON.parse(revoked.body).error, 'invalid_grant');
    assert.deepEqual(server.tokenRequests, { refresh_token: 3 });
  });

test('the person can deny at the verification page or at sign-in', async () => {
  for (const at of ['verification', 'sign-in']) {
    const code = await server.startDeviceAuthorization();
    await server.deny(code.user_code, { at });
    const answer = await server.deviceToken(code.device_code);
    assert.equal(answer.status, 400);
    assert.equal(JSON.parse(answer.body).error, 'access_denied', at);
  }
  assert.equal(server.tokenRequests[DEVICE_GRANT] > 0, true);
});
