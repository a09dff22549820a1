// Many holders of one signed-in profile refreshing it at once, against the real OAuth server
// (rotating refresh tokens with reuse detection): in several processes, in one process with
// several strategy objects, and with a lock holder killed in the middle of its refresh.
//
// Access tokens live 60 s, inside the 90 s refresh margin, so every getToken() refreshes.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { createInterface } from 'node:readline';
import { INDEX, loadAddon } from './helpers/addon.mjs';
import { WORKSPACE_ID } from './helpers/jwt.mjs';
import { startOAuthServer } from './helpers/oauth_server.mjs';
import { startRefreshFront } from './helpers/refresh_front.mjs';

// The sanitizer build of the add-on is many times slower; it runs fewer rounds.
const SANITIZED = /asan/.test(process.env.LD_PRELOAD ?? '');
const PROCESSES = 8;
const ROUNDS = SANITIZED ? 20 : 50;
const LIMIT_MS = SANITIZED ? 60000 : 20000;

let server;
let front;
before(async () => {
  server = await startOAuthServer({ accessTokenTtl: 60 });
  front = await startRefreshFront(server);
});
after(async () => {
  await front?.close();
  await server?.close();
});

// A configuration directory whose current workspace holds a session the server just issued.
async function seedProfile() {
  const config = mkdtempSync(join(tmpdir(), 'trelvo-race-'));
  const workspace = join(config, 'workspaces', WORKSPACE_ID);
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(config, 'current_workspace'), WORKSPACE_ID);
  const { json, token } = await server.mintAuthJson();
  writeFileSync(join(workspace, 'auth.json'), json);
  return { config, workspace, authFile: join(workspace, 'auth.json'), first: token };
}

const childEnv = (config) => {
  const env = { ...process.env, OM_CONFIG_PATH: config, OM_OTS_HOST: front.url };
  for (const name of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy',
    'ALL_PROXY']) delete env[name];
  return env;
};

// A node process holding one DeviceSessionStrategy of the profile; each "go" line on its input
// is one getToken(), answered by one line "ok" or "err <message>".
const CHILD = `
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
const { DeviceSessionStrategy } = createRequire(import.meta.url)(${JSON.stringify(INDEX)});
const strategy = DeviceSessionStrategy.fromProfile();
process.stdout.write('ready\\n');
for await (const line of createInterface({ input: process.stdin })) {
  if (line !== 'go') continue;
  try {
    await strategy.getToken();
    process.stdout.write('ok\\n');
  } catch (error) {
    process.stdout.write('err ' + error.message + '\\n');
  }
}
`;

class Child {
  constructor(config) {
    this.proc = spawn(process.execPath, ['--input-type=module', '-e', CHILD], {
      env: childEnv(config), stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.lines = [];
    this.waiters = [];
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(line);
      else this.lines.push(line);
    });
  }

  // The next line of output, or a rejection after LIMIT_MS.
  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('child did not answer in time')), LIMIT_MS);
      this.waiters.push((line) => { clearTimeout(timer); resolve(line); });
    });
  }

  go() { this.proc.stdin.write('go\n'); }

  stop() {
    this.proc.stdin.end();
    this.proc.kill('SIGKILL');
  }
}

const readSession = (authFile) => JSON.parse(readFileSync(authFile, 'utf8'));

// The flock requests on a file listed in /proc/locks: held ones and waiting ones.
function locksOn(path) {
  const inode = `:${statSync(path).ino} `;
  const lines = readFileSync('/proc/locks', 'utf8').split('\n')
    .filter((l) => l.includes('FLOCK') && l.includes(inode));
  return { held: lines.filter((l) => !l.includes('->')).length,
    waiting: lines.filter((l) => l.includes('->')).length };
}

async function until(predicate, what) {
  const deadline = Date.now() + LIMIT_MS;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

// Checks one round: exactly one refresh request, answered with a new session, and auth.json
// holding that session in full.
function checkRound(round, grantsBefore, authFile) {
  const grants = front.grants.slice(grantsBefore);
  assert.equal(grants.length, 1, `round ${round}: refresh requests`);
  assert.equal(grants[0].status, 200, `round ${round}: ${grants[0].error}`);
  const stored = readSession(authFile);
  assert.equal(typeof stored.refresh_token, 'string');
  assert.notEqual(stored.refresh_token, grants[0].refreshToken, `round ${round}: rotated`);
}

test(`${PROCESSES} processes x ${ROUNDS} rounds: one refresh per rotation, no invalid_grant`,
  { timeout: LIMIT_MS * 10 }, async (t) => {
    const profile = await seedProfile();
    const children = Array.from({ length: PROCESSES }, () => new Child(profile.config));
    try {
      for (const child of children) assert.equal(await child.next(), 'ready');
      const grantsAtStart = front.grants.length;
      for (let round = 1; round <= ROUNDS; round += 1) {
        const grantsBefore = front.grants.length;
        for (const child of children) child.go();
        const answers = await Promise.all(children.map((c) => c.next()));
        assert.deepEqual(answers, Array(PROCESSES).fill('ok'), `round ${round}`);
        checkRound(round, grantsBefore, profile.authFile);
      }
      const grants = front.grants.slice(grantsAtStart);
      assert.equal(grants.filter((g) => g.error === 'invalid_grant').length, 0);
      assert.equal(grants.length, ROUNDS);
      // Each request used the refresh token the one before it was given: a chain, no reuse.
      assert.equal(new Set(grants.map((g) => g.refreshToken)).size, ROUNDS);
      assert.equal(grants[0].refreshToken, profile.first.refresh_token);
      t.diagnostic(`${ROUNDS} rounds in ${Math.round(grants.at(-1).at - grants[0].at)} ms`);
    } finally {
      for (const child of children) child.stop();
      rmSync(profile.config, { recursive: true, force: true });
    }
  });

test(`one process, ${PROCESSES} strategy objects x ${ROUNDS} rounds: the same guarantees`,
  { timeout: LIMIT_MS * 10 }, async () => {
    const profile = await seedProfile();
    const saved = { config: process.env.OM_CONFIG_PATH, host: process.env.OM_OTS_HOST };
    process.env.OM_CONFIG_PATH = profile.config;
    process.env.OM_OTS_HOST = front.url;
    try {
      const { DeviceSessionStrategy } = loadAddon();
      const strategies = Array.from({ length: PROCESSES },
        () => DeviceSessionStrategy.fromProfile());
      const grantsAtStart = front.grants.length;
      for (let round = 1; round <= ROUNDS; round += 1) {
        const grantsBefore = front.grants.length;
        const tokens = await Promise.all(strategies.map((s) => s.getToken()));
        assert.equal(tokens.length, PROCESSES);
        checkRound(round, grantsBefore, profile.authFile);
      }
      const grants = front.grants.slice(grantsAtStart);
      assert.equal(grants.filter((g) => g.error !== null).length, 0);
      assert.equal(new Set(grants.map((g) => g.refreshToken)).size, ROUNDS);
    } finally {
      for (const [name, value] of [['OM_CONFIG_PATH', saved.config], ['OM_OTS_HOST', saved.host]]) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
      rmSync(profile.config, { recursive: true, force: true });
    }
  });

test('a lock holder killed mid-refresh: the others go on within a second, no stale lock',
  { timeout: LIMIT_MS * 3 }, async (t) => {
    const profile = await seedProfile();
    const lockFile = join(profile.workspace, '.auth.json.lock');
    const [holder, ...others] = [0, 1, 2].map(() => new Child(profile.config));
    try {
      for (const child of [holder, ...others]) assert.equal(await child.next(), 'ready');
      const held = front.holdNext();
      const grantsBefore = front.grants.length;
      const arrivalsBefore = front.arrivals.length;
      holder.go();
      await held.arrived;  // the holder has the lock, its request waits here
      for (const child of others) child.go();
      await until(() => locksOn(lockFile).waiting === others.length, 'the others to wait');
      const killedAt = Number(process.hrtime.bigint()) / 1e6;
      holder.proc.kill('SIGKILL');
      await held.dropped;  // never sent on: the server did not rotate for the dead holder
      assert.deepEqual(await Promise.all(others.map((c) => c.next())), ['ok', 'ok']);
      const next = front.arrivals[arrivalsBefore + 1];
      assert.ok(next, 'a survivor sent its refresh');
      assert.ok(next.at - killedAt < 1000, `went on ${next.at - killedAt} ms after the kill`);
      t.diagnostic(`a survivor's refresh arrived ${(next.at - killedAt).toFixed(1)} ms after the kill`);
      checkRound(1, grantsBefore, profile.authFile);
      assert.deepEqual(locksOn(lockFile), { held: 0, waiting: 0 });
      // A newcomer refreshes at once: nothing of the dead holder is left in its way.
      const newcomer = new Child(profile.config);
      others.push(newcomer);
      assert.equal(await newcomer.next(), 'ready');
      const grantsNow = front.grants.length;
      newcomer.go();
      assert.equal(await newcomer.next(), 'ok');
      checkRound(2, grantsNow, profile.authFile);
    } finally {
      for (const child of [holder, ...others]) child.stop();
      rmSync(profile.config, { recursive: true, force: true });
    }
  });
