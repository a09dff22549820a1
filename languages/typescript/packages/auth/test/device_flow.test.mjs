// The device sign-in against a real OAuth server on loopback: approval, denial, expiry, the
// files it leaves, and a device session refreshed from them.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, beforeEach, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { loadAddon, payloadOf } from './helpers/addon.mjs';
import { WORKSPACE_ID } from './helpers/jwt.mjs';
import { DEVICE_GRANT, startOAuthServer } from './helpers/oauth_server.mjs';

// Access tokens live 60 s, inside the 90 s refresh margin, so a device session made from one
// refreshes on its first getToken().
const server = await startOAuthServer({ accessTokenTtl: 60 });
process.env.OM_OTS_HOST = server.url;
process.env.SSL_CERT_FILE = server.caFile;
const addon = loadAddon();
const { beginDeviceCodeFlow } = addon;

let configDir;
beforeEach(() => {
  configDir = mkdtempSync(join(tmpdir(), 'trelvo-device-flow-'));
  process.env.OM_CONFIG_PATH = configDir;
});
after(async () => {
  await server.close();
  rmSync(configDir, { recursive: true, force: true });
});

const workspaceFile = (name) => join(configDir, 'workspaces', WORKSPACE_ID, name);

async function rejectsWith(promise, type) {
  await assert.rejects(promise, (error) => {
    assert.equal(payloadOf(error).type, type);
    return true;
  });
}

// Waits, bounded, until the server has seen `count` device-code polls in all.
async function polledAtLeast(count) {
  for (let i = 0; i < 200; i += 1) {
    if ((server.tokenRequests[DEVICE_GRANT] ?? 0) >= count) return;
    await sleep(25);
  }
  throw new Error(`the server saw fewer than ${count} polls`);
}

test('approved: pollForToken stores auth.json and current_workspace', async () => {
  const result = await beginDeviceCodeFlow('eu-west-1.aws', server.clientId);
  assert.equal(Object.getPrototypeOf(result), addon.DeviceCodeResult.prototype);
  assert.match(result.userCode, /^[A-Z]{4}-[A-Z]{4}$/);
  assert.equal(result.verificationUri, `${server.url}oauth/device`);
  assert.equal(result.verificationUriComplete,
    `${server.url}oauth/device?user_code=${result.userCode}`);
  assert.equal(result.expiresIn, 600);
  await server.approve(result.userCode);

  const before = Math.floor(Date.now() / 1000);
  const polled = await result.pollForToken();
  assert.deepEqual(Object.keys(polled), ['expiresAt', 'expiresIn']);
  assert.ok(polled.expiresAt >= before + 60 && polled.expiresAt <= before + 62);
  assert.ok(polled.expiresIn > 0 && polled.expiresIn <= 60);

  assert.equal(readFileSync(join(configDir, 'current_workspace'), 'utf8'), WORKSPACE_ID);
  const stored = JSON.parse(readFileSync(workspaceFile('auth.json'), 'utf8'));
  assert.deepEqual(Object.keys(stored),
    ['access_token', 'refresh_token', 'token_type', 'expires_at', 'region', 'client_id']);
  assert.equal(stored.expires_at, polled.expiresAt);
  assert.equal(stored.region, 'eu-west-1.aws');
  assert.equal(stored.client_id, server.clientId);
  assert.equal(stored.token_type, 'Bearer');

});

test('a device session refreshes from the stored sign-in', async () => {
  const result = await beginDeviceCodeFlow('eu-west-1.aws', server.clientId);
  await server.approve(result.userCode);
  await result.pollForToken();
  const stored = JSON.parse(readFileSync(workspaceFile('auth.json'), 'utf8'));
  server.resetCounts();
  // The server's tokens live 60 s, inside the refresh margin: the first call refreshes and,
  // as the refresh ran beside a still-valid token, answers with that one.
  const strategy = addon.DeviceSessionStrategy.fromProfile();
  const first = await strategy.getToken();
  assert.equal(first.token, stored.access_token);
  assert.equal(server.tokenRequests.refresh_token, 1);
  const refreshed = JSON.parse(readFileSync(workspaceFile('auth.json'), 'utf8'));
  assert.notEqual(refreshed.refresh_token, stored.refresh_token);
  const token = await strategy.getToken();
  assert.equal(token.workspaceId, WORKSPACE_ID);
  assert.equal(token.token, refreshed.access_token);
});

test('pending, then approved: the second poll, one interval later, gets the token', async () => {
  const result = await beginDeviceCodeFlow('eu-west-1.aws', server.clientId);
  server.resetCounts();
  const polling = result.pollForToken();
  await polledAtLeast(1);
  await server.approve(result.userCode);
  const polled = await polling;
  assert.ok(polled.expiresAt > 0);
  assert.equal(server.tokenRequests[DEVICE_GRANT], 2);
});

test('denied by the person: ACCESS_DENIED and no session', async () => {
  for (const at of ['verification', 'sign-in']) {
    const result = await beginDeviceCodeFlow('eu-west-1.aws', server.clientId);
    await server.deny(result.userCode, { at });
    await rejectsWith(result.pollForToken(), 'ACCESS_DENIED');
  }
  assert.throws(() => readFileSync(join(configDir, 'current_workspace')), { code: 'ENOENT' });
});

test('an expired device code: EXPIRED_TOKEN (TokenExpired)', async () => {
  const shortLived = await startOAuthServer({ deviceCodeTtl: 1 });
  process.env.OM_OTS_HOST = shortLived.url;
  process.env.SSL_CERT_FILE = shortLived.caFile;
  try {
    const result = await beginDeviceCodeFlow('eu-west-1.aws', shortLived.clientId);
    assert.equal(result.expiresIn, 1);
    await sleep(1100);  // the server's clock must pass the code's one-second lifetime
    await rejectsWith(result.pollForToken(), 'EXPIRED_TOKEN');
  } finally {
    process.env.OM_OTS_HOST = server.url;
    process.env.SSL_CERT_FILE = server.caFile;
    await shortLived.close();
  }
});

test('the result is used once; its getters do not change', async () => {
  const result = await beginDeviceCodeFlow('eu-west-1.aws', server.clientId);
  const shown = [result.userCode, result.verificationUri, result.verificationUriComplete,
    result.expiresIn];
  await server.approve(result.userCode);
  // Of two concurrent polls exactly one takes the flow; which one is up to the runtime.
  const outcomes = await Promise.allSettled([result.pollForToken(), result.pollForToken()]);
  assert.equal(outcomes.filter((o) => o.status === 'fulfilled').length, 1);
  const refused = outcomes.find((o) => o.status === 'rejected');
  assert.equal(payloadOf(refused.reason).type, 'ALREADY_CONSUMED');
  await rejectsWith(result.pollForToken(), 'ALREADY_CONSUMED');
  assert.throws(() => result.openInBrowser(),
    (error) => payloadOf(error).type === 'ALREADY_CONSUMED');
  assert.deepEqual([result.userCode, result.verificationUri, result.verificationUriComplete,
    result.expiresIn], shown);
});
