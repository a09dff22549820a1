// Library failures reach JavaScript as GenericFailure errors with the marked JSON payload.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, loadAddon, MARKER, payloadOf, runNode } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN, OTHER_WORKSPACE_ID, WORKSPACE_ID } from './helpers/jwt.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

// Set before the add-on is loaded and never changed: strategies read them when created.
const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const { AccessKeyStrategy } = loadAddon();
after(() => service.close());

const USAGE_HELP = 'The organisation has used its allowance for the current billing period. ' +
  'Upgrade the plan from the Ombrel dashboard, then retry.';
const ORG_HELP = 'The organisation is not set up for usage tracking. Contact Ombrel support ' +
  '\u2014 retrying and upgrading the plan will both fail.';

test('create reports the ORN before the key', () => {
  assert.throws(() => AccessKeyStrategy.create('orn:nowhere', 'bad-key'), (error) => {
    assert.equal(error.message, MARKER + JSON.stringify({
      type: 'INVALID_ORN',
      message: 'Invalid workspace ORN: Invalid ORN: orn:nowhere',
      help: 'A workspace ORN looks like `orn:<region>:<workspace-id>`, e.g. ' +
        '`orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY`.',
    }));
    assert.equal(error.code, 'GenericFailure');
    return true;
  });
});

test('create reports a malformed access key', () => {
  assert.throws(() => AccessKeyStrategy.create(ORN, 'bad-key'), (error) => {
    assert.deepEqual(payloadOf(error), {
      type: 'INVALID_ACCESS_KEY',
      message: 'Invalid access key: access key must start with "OMAK"',
      help: 'Access keys have the form `OMAK<key-id>.<secret>`.',
    });
    return true;
  });
});

test('an unusable OM_OTS_HOST fails create with InvalidUrl', async () => {
  const child = await runNode(`${CHILD_PRELUDE}
    try { addon.AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)}); }
    catch (e) { console.log(e.code + ' ' + e.message); }`, { env: { OM_OTS_HOST: 'not a url' } });
  assert.equal(child.code, 0, child.stderr);
  assert.match(child.stdout, /^GenericFailure __OM_FAIL__\{"type":"INVALID_URL","message":"Invalid URL: [^"]+"\}\n$/);
});

async function rejectionOf(...answers) {
  service.script(...answers);
  const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
  const error = await strategy.getToken().then(
    () => assert.fail('getToken resolved'), (e) => e);
  return payloadOf(error);
}

test('a 500 answer rejects with ServerError carrying status and body', async () => {
  assert.deepEqual(await rejectionOf({ status: 500, body: 'upstream "down"' }), {
    type: 'SERVER_ERROR', message: 'Server error: 500: upstream "down"',
  });
});

test('402 answers reject with the billing failures, their help and page', async () => {
  const limit = await rejectionOf({ status: 402, body: '' });
  assert.deepEqual(Object.keys(limit), ['type', 'message', 'help', 'url']);
  assert.equal(limit.type, 'USAGE_LIMIT_EXCEEDED');
  assert.equal(limit.message,
    'Workspace has exceeded its usage limit and cannot issue an access token');
  assert.equal(limit.help, USAGE_HELP);
  assert.match(limit.url, /^https:\/\/[^/]+\/billing$/);

  const org = await rejectionOf({
    status: 402, body: JSON.stringify({ om_code: ' ORG_NOT_PROVISIONED ', error_description: ' Ask us ' }),
  });
  assert.deepEqual(Object.keys(org), ['type', 'message', 'help', 'url']);
  assert.equal(org.type, 'ORG_NOT_PROVISIONED');
  assert.equal(org.message, 'Ask us');
  assert.equal(org.help, ORG_HELP);
  assert.match(org.url, /^https:\/\/[^/]+\/support$/);
});

test('a token for another workspace rejects with WorkspaceMismatch, byte for byte', async () => {
  service.script(await tokenAnswer({ workspace: `ws:${OTHER_WORKSPACE_ID}` }));
  const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
  const error = await strategy.getToken().catch((e) => e);
  assert.equal(error.code, 'GenericFailure');
  assert.equal(error.message, '__OM_FAIL__{"actual":"AAAAAAAAAAAAAAAA","expected":"' +
    `${WORKSPACE_ID}","type":"WORKSPACE_MISMATCH","message":"Workspace mismatch: token issued ` +
    `for AAAAAAAAAAAAAAAA, but strategy is configured for ${WORKSPACE_ID}","help":"The access ` +
    'key or workspace ORN is scoped to a different workspace than the one requested \u2014 ' +
    'check which workspace the credential belongs to."}');
});

test('an access token without readable claims rejects with InvalidToken', async () => {
  const expiry = Math.floor(Date.now() / 1000) + 3600;
  const payload = await rejectionOf(
    { status: 200, body: JSON.stringify({ accessToken: 'not-a-jwt', expiry }) });
  assert.equal(payload.type, 'INVALID_TOKEN');
  assert.match(payload.message, /^Invalid token: /);
});
