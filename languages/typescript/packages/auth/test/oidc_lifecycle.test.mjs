// OidcFederationStrategy callbacks seen from outside the process: the diagnostic lines on
// standard error, exit behaviour with callbacks alive or pending, and worker teardown while a
// callback's Promise is pending.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, INDEX, runNode } from './helpers/addon.mjs';
import { ORN } from './helpers/jwt.mjs';
import { startTokenService } from './helpers/token_service.mjs';

const service = await startTokenService();
after(() => service.close());
const env = { OM_OTS_HOST: service.url, SSL_CERT_FILE: service.caFile };
const orn = JSON.stringify(ORN);

// Runs a child whose script ends it when its standard input closes, and closes that input
// once the child's standard error matches `pattern`; rejects after timeoutMs (the child is
// killed). Resolves with the exit code and what the child wrote.
function runNodeUntil(source, pattern, { timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['--input-type=module', '-e', source], {
      env: { ...process.env, ...env, TRELVO_TEST_INDEX: INDEX },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no match within ${timeoutMs} ms\n${stdout}\n${stderr}`));
    }, timeoutMs);
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => {
      stderr += d;
      if (pattern.test(stderr)) child.stdin.end();
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// The end of a runNodeUntil script.
const UNTIL_STDIN_ENDS = `
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();`;

test('a failing getJwt writes one line to standard error and is never an uncaught error',
  async () => {
    const cases = [
      ['() => "plain string"', 'trelvo-auth: getJwt callback did not run\n'],
      ['() => { throw new Error("boom"); }', 'trelvo-auth: getJwt callback did not run\n'],
      ['() => Promise.reject(new Error("denied"))',
        'trelvo-auth: getJwt promise rejected: GenericFailure, Error: denied\n'],
    ];
    for (const [getJwt, line] of cases) {
      const child = await runNode(`${CHILD_PRELUDE}
        process.on('uncaughtException', () => console.log('uncaught'));
        await addon.OidcFederationStrategy.create(${orn}, ${getJwt}).getToken().then(
          () => console.log('resolved'), (e) => console.log(JSON.parse(e.message.slice(11)).type));`,
      { env });
      assert.equal(child.code, 0, child.stderr);
      assert.equal(child.stdout, 'SERVER_ERROR\n', getJwt);
      assert.equal(child.stderr, line, getJwt);
    }
  });

test('a program whose strategies have nothing pending exits by itself', async () => {
  const child = await runNode(`${CHILD_PRELUDE}
    const getJwt = async () => 'id';
    const plain = addon.OidcFederationStrategy.create(${orn}, getJwt);
    const stored = addon.OidcFederationStrategy.createWithStore(${orn}, getJwt,
      async () => null, async () => undefined);
    addon.OidcFederationStrategy.create(${orn}, getJwt);  // never called
    try { addon.OidcFederationStrategy.create('orn:x', getJwt); } catch {}  // dropped at once
    await plain.getToken();
    await stored.getToken();
    globalThis.keep = [plain, stored];
    console.log('done');`, { env });
  assert.equal(child.signal, null);
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'done\n');
});

test('a pending getJwt Promise keeps the program alive until it settles', async () => {
  // The timer is unreferenced: only the pending call can keep the loop running until it fires.
  const child = await runNode(`${CHILD_PRELUDE}
    const getJwt = () => new Promise((resolve) => setTimeout(() => resolve('late'), 300).unref());
    addon.OidcFederationStrategy.create(${orn}, getJwt).getToken()
      .then((t) => console.log('resolved ' + t.workspaceId));`, { env });
  assert.equal(child.code, 0, child.stderr);
  assert.match(child.stdout, /^resolved [A-Z2-7]{16}\n$/);
});

test('a getJwt Promise dropped unsettled fails the refresh once it is collected', async () => {
  const child = await runNode(`${CHILD_PRELUDE}
    import v8 from 'node:v8';
    import vm from 'node:vm';
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    let message;
    addon.OidcFederationStrategy.create(${orn}, () => new Promise(() => {})).getToken()
      .catch((e) => { message = JSON.parse(e.message.slice(11)).message; });
    for (let round = 0; message === undefined && round < 200; round++) {
      gc();
      await new Promise(setImmediate);
    }
    console.log(message);`, { env });
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'Server error: getJwt rejected: GenericFailure, channel closed\n');
  assert.equal(child.stderr, 'trelvo-auth: getJwt promise rejected: GenericFailure, channel closed\n');
});

test('a save that never settles keeps concurrent callers waiting', async () => {
  const child = await runNode(`${CHILD_PRELUDE}
    let saveCalled;
    const saving = new Promise((resolve) => { saveCalled = resolve; });
    const strategy = addon.OidcFederationStrategy.createWithStore(${orn}, async () => 'id',
      async () => null, () => { saveCalled(); return new Promise(() => {}); });
    const states = ['pending', 'pending'];
    [strategy.getToken(), strategy.getToken()].forEach((p, i) =>
      p.then(() => { states[i] = 'resolved'; }, () => { states[i] = 'rejected'; }));
    await saving;
    setTimeout(() => { console.log(states.join(' ')); process.exit(0); }, 300);`, { env });
  assert.equal(child.code, 0, child.stderr);
  assert.equal(child.stdout, 'pending pending\n');
});

test('a worker that ends with a callback pending leaves no call waiting; later calls fail at once',
  async () => {
    // In the worker, one strategy waits on a getJwt Promise that never settles, another on a
    // load Promise that never settles. When the worker is terminated, the getJwt wait ends as
    // Closing; the load wait ends too (no token), and that strategy's refresh then finds its
    // getJwt finalized: Closing again. The main thread has the module loaded, so the runtime
    // outlives the worker and the tasks really run to their end.
    const child = await runNodeUntil(`${CHILD_PRELUDE}
      import { Worker } from 'node:worker_threads';
      const source = \`
        const { parentPort, workerData } = require('node:worker_threads');
        const addon = require(workerData.index);
        // Told from a microtask, which runs once the handlers are attached to the Promise.
        const pending = () => {
          queueMicrotask(() => parentPort.postMessage('waiting'));
          return new Promise(() => {});
        };
        addon.OidcFederationStrategy.create(workerData.orn, pending).getToken();
        addon.OidcFederationStrategy.createWithStore(workerData.orn, async () => 'id', pending,
          async () => undefined).getToken();
      \`;
      const worker = new Worker(source, { eval: true, execArgv: [],
        workerData: { index: process.env.TRELVO_TEST_INDEX, orn: ${orn} } });
      let waiting = 0;
      worker.on('message', () => { if (++waiting === 2) worker.terminate(); });
      ${UNTIL_STDIN_ENDS}`,
    /(getJwt callback dispatch failed: Closing\n[^]*){2}/);
    assert.equal(child.code, 0, child.stderr);
    assert.deepEqual(child.stderr.trim().split('\n'),
      Array(2).fill('trelvo-auth: getJwt callback dispatch failed: Closing'));
  });
