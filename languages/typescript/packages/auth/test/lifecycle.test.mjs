// Exit behaviour: a pending getToken() keeps the process alive; once settled it may exit.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, runNode } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN } from './helpers/jwt.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

const service = await startTokenService();
after(() => service.close());
const env = { OM_OTS_HOST: service.url, SSL_CERT_FILE: service.caFile };
const create = `addon.AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)})`;

test('a pending getToken() keeps the event loop alive until it settles', async () => {
  service.script(async () => { await sleep(700); return tokenAnswer(); });
  const child = await runNode(`${CHILD_PRELUDE}
    ${create}.getToken().then((t) => console.log('resolved ' + t.workspaceId));`, { env });
  assert.equal(child.code, 0, child.stderr);
  assert.match(child.stdout, /^resolved [A-Z2-7]{16}\n$/);
});

test('a rejected getToken() keeps the loop alive too, and the process then exits', async () => {
  service.script(async () => { await sleep(300); return { status: 500, body: 'no' }; });
  const child = await runNode(`${CHILD_PRELUDE}
    ${create}.getToken().catch((e) => console.log('rejected ' + e.code));`, { env });
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'rejected GenericFailure\n');
});

test('after every call has settled the process exits by itself', async () => {
  const child = await runNode(`${CHILD_PRELUDE}
    const strategy = ${create};
    await Promise.all([strategy.getToken(), strategy.getToken()]);
    console.log('settled');`, { env });
  assert.equal(child.signal, null);
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'settled\n');
});
