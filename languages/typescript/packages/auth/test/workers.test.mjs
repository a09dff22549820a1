// The module in worker_threads: one runtime for all environments of the process, shut down
// with the last one, created afresh for the next.
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, runNode } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN } from './helpers/jwt.mjs';
import { startTokenService } from './helpers/token_service.mjs';

const service = await startTokenService();
after(() => service.close());
const env = { OM_OTS_HOST: service.url, SSL_CERT_FILE: service.caFile };

// Child-side helpers: run a worker that loads the module and gets one token. The worker
// source is CommonJS, so it must not inherit the parent's --input-type=module.
const WORKERS = `
import { Worker } from 'node:worker_threads';
import { readdirSync } from 'node:fs';
const threads = () => readdirSync('/proc/self/task').length;
const workerSource = \`
  const { parentPort, workerData } = require('node:worker_threads');
  const addon = require(workerData.index);
  const strategy = addon.AccessKeyStrategy.create(workerData.orn, workerData.key);
  strategy.getToken().then((t) => parentPort.postMessage(t.workspaceId),
                           (e) => parentPort.postMessage('error ' + e.message));
  if (workerData.stay) parentPort.on('message', () => process.exit(0));
\`;
function startWorker(stay = false) {
  const data = { index: process.env.TRELVO_TEST_INDEX, orn: ${JSON.stringify(ORN)},
                 key: ${JSON.stringify(ACCESS_KEY)}, stay };
  const worker = new Worker(workerSource, { eval: true, workerData: data, execArgv: [] });
  const first = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  return { worker, first, exited };
}
`;

test('a worker shares the main thread runtime and its exit leaves the main thread working',
  async () => {
    const child = await runNode(`${CHILD_PRELUDE}${WORKERS}
      const strategy = () => addon.AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)});
      await strategy().getToken();
      const before = threads();
      const w = startWorker(true);
      console.log('worker ' + await w.first);
      const during = threads();
      w.worker.postMessage('exit');
      await w.exited;
      console.log('main ' + (await strategy().getToken()).workspaceId);
      console.log('extra threads ' + (during - before));`, { env });
    assert.equal(child.code, 0, child.stderr);
    const lines = child.stdout.trim().split('\n');
    assert.match(lines[0], /^worker [A-Z2-7]{16}$/);
    assert.match(lines[1], /^main [A-Z2-7]{16}$/);
    const extra = Number(lines[2].split(' ')[2]);
    assert.ok(extra < availableParallelism(), `a worker added ${extra} threads`);
  });

test('the last environment shuts the runtime down and the next one gets a fresh runtime',
  async () => {
    const child = await runNode(`${WORKERS}
      const baseline = threads();
      const a = startWorker(true);
      console.log('first ' + await a.first);
      const running = threads();
      a.worker.postMessage('exit');
      await a.exited;
      const afterFirst = threads();
      const b = startWorker();
      console.log('second ' + await b.first);
      await b.exited;
      console.log('runtime threads ' + (running - baseline) + ' left ' + (afterFirst - baseline));`,
    { env });
    assert.equal(child.code, 0, child.stderr);
    const lines = child.stdout.trim().split('\n');
    assert.match(lines[0], /^first [A-Z2-7]{16}$/);
    assert.match(lines[1], /^second [A-Z2-7]{16}$/);
    const [, , running, , left] = lines[2].split(' ').map(Number);
    assert.ok(running >= availableParallelism(), `only ${running} threads while running`);
    assert.ok(left < availableParallelism(), `${left} threads stayed after the last environment`);
  });

test('starting and stopping workers repeatedly, with calls in flight, does not crash', async () => {
  const child = await runNode(`${CHILD_PRELUDE}${WORKERS}
    const strategy = addon.AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)});
    for (let round = 0; round < 10; round++) {
      const batch = Array.from({ length: 4 }, () => startWorker(true));
      await batch[0].first;
      await Promise.all(batch.map((w) => w.worker.terminate()));
      await strategy.getToken();
    }
    console.log('ok');`, { env, timeoutMs: 60000 });
  assert.equal(child.signal, null, child.stderr);
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'ok\n');
});
