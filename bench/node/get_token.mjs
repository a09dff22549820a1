// The add-on's speed and memory figures, each beside its anchor measured in the same run:
//
//   sequential cached getToken()        vs a plain JavaScript cached getter (loop timed whole)
//   10,000 concurrent cached getToken() vs the plain getter, and vs a bare round trip
//   module load (require, fresh process) vs a trivial add-on
//   RSS per live strategy (system CA bundle, after its first getToken) and fds per strategy
//   cold getToken() on a new connection vs Node's fetch of the same POST on a new connection,
//   and the TCP connections of 100 sequential refreshes of one strategy
//
//   node bench/node/get_token.mjs [--build <cmake build dir>] [--quick]   (default build/bench)
//
// The bare round trip is the async-member pattern alone (Promise, the environment's threadsafe
// function, a task on the object's runtime shard) with no library work. The modules come from
// the build directory (configured with -DTRELVO_BUILD_BENCH=ON, Release). Each timed figure is
// taken RUNS times; the min and median are shown, the ratio is of the medians.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pkg = join(root, 'languages/typescript/packages/auth');
const { startTokenService, tokenAnswer } = await import(join(pkg, 'test/helpers/token_service.mjs'));
const { ACCESS_KEY, ORN } = await import(join(pkg, 'test/helpers/jwt.mjs'));

const argBuild = process.argv.indexOf('--build');
const quick = process.argv.includes('--quick');
const buildDir = argBuild > 0 ? resolve(process.argv[argBuild + 1]) : join(root, 'build/bench');
const addonPath = join(buildDir, 'languages/typescript/packages/auth/trelvo_auth.node');
const barePath = join(buildDir, 'bench/node/bare_round_trip.node');
const trivialPath = join(buildDir, 'bench/node/trivial_addon.node');
for (const file of [addonPath, barePath, trivialPath]) {
  if (!existsSync(file)) throw new Error(`${file} is missing: build the bench targets first`);
}
const SYSTEM_CA = '/etc/ssl/certs/ca-certificates.crt';

const RUNS = 3;
const SEQUENTIAL = quick ? 20000 : 100000;
const CONCURRENT = 10000;
const LOADS = quick ? 5 : 9;

const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const require = createRequire(import.meta.url);
const { AccessKeyStrategy } = require(addonPath);
const { BareRoundTrip } = require(barePath);

const rows = [];
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const min = (xs) => Math.min(...xs);
const fmt = (x, unit) => `${x < 10 ? x.toFixed(2) : x.toFixed(1)} ${unit}`;
function report(name, samples, unit, anchorName, anchorSamples, target) {
  const line = `${name.padEnd(44)} min ${fmt(min(samples), unit).padStart(10)}  ` +
    `median ${fmt(median(samples), unit).padStart(10)}`;
  let ratio = '';
  if (anchorSamples) {
    const r = median(samples) / median(anchorSamples);
    ratio = `  = ${r.toFixed(2)}x ${anchorName}${target ? ` (target <= ${target}x)` : ''}`;
  }
  console.log(line + ratio);
  rows.push({ name, min: min(samples), median: median(samples), unit });
}

// The whole loop is timed: per-call clock reads would dominate the pure-JavaScript anchor.
async function sequentialUs(fn, n = SEQUENTIAL) {
  for (let i = 0; i < 2000; i++) await fn();
  const start = performance.now();
  for (let i = 0; i < n; i++) await fn();
  return ((performance.now() - start) / n) * 1000;
}

async function concurrentMs(fn, n = CONCURRENT) {
  await Promise.all(Array.from({ length: n }, fn));  // warm-up round
  const start = performance.now();
  await Promise.all(Array.from({ length: n }, fn));
  return performance.now() - start;
}

// The anchor: what a JavaScript implementation of a cached getter costs.
const cachedObject = { token: 'x', subject: 's', workspaceId: 'w', issuer: 'i', services: {} };
const plain = async () => cachedObject;
const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
await strategy.getToken();
const getToken = () => strategy.getToken();
const trip = BareRoundTrip.create();
const bare = () => trip.stickyRoundTrip();

console.log(`logical processors: ${availableParallelism()}; ${RUNS} runs of each figure\n`);
const seq = { plain: [], bare: [], getToken: [] };
const con = { plain: [], bare: [], getToken: [] };
const before = service.requests.length;
for (let r = 0; r < RUNS; r++) {
  seq.plain.push(await sequentialUs(plain));
  seq.bare.push(await sequentialUs(bare));
  seq.getToken.push(await sequentialUs(getToken));
  con.plain.push(await concurrentMs(plain));
  con.bare.push(await concurrentMs(bare));
  con.getToken.push(await concurrentMs(getToken));
}
const cachedRequests = service.requests.length - before;
console.log('sequential awaited calls, per call');
report('plain JS cached getter', seq.plain, 'us');
report('bare round trip (shared threadsafe function)', seq.bare, 'us', 'plain JS', seq.plain);
report('getToken() cached', seq.getToken, 'us', 'plain JS', seq.plain, 10);
console.log(`\n${CONCURRENT} concurrent calls, whole batch`);
report('plain JS cached getter', con.plain, 'ms');
report('bare round trip (shared threadsafe function)', con.bare, 'ms', 'plain JS', con.plain);
report('getToken() cached', con.getToken, 'ms', 'plain JS', con.plain, 10);
report('getToken() cached', con.getToken, 'ms', 'bare round trip', con.bare, 1.3);
console.log(`${''.padEnd(44)} requests while cached: ${cachedRequests}`);

// Runs an ES module in a fresh node process; resolves with its stdout.
function child(source, env = {}) {
  return new Promise((resolveChild, reject) => {
    const proc = spawn(process.execPath, ['--expose-gc', '--input-type=module', '-e', source], {
      env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    proc.stdout.on('data', (d) => { out += d; });
    proc.on('exit', (code) => (code === 0 ? resolveChild(out) : reject(new Error(`child ${code}`))));
  });
}

const loadSource = (file) => `
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const start = process.hrtime.bigint();
require(${JSON.stringify(file)});
console.log(Number(process.hrtime.bigint() - start) / 1e6);`;
const loads = { trivial: [], addon: [] };
for (let i = 0; i < LOADS; i++) {
  loads.trivial.push(Number(await child(loadSource(trivialPath))));
  loads.addon.push(Number(await child(loadSource(addonPath))));
}
console.log(`\nmodule load: require in a fresh process (${LOADS} processes each)`);
report('trivial add-on', loads.trivial, 'ms');
report('trelvo_auth.node', loads.addon, 'ms', 'trivial add-on', loads.trivial, 3);

// Strategies with the system CA bundle (plus the stand-in's CA, so the first getToken works).
const caDir = mkdtempSync(join(tmpdir(), 'trelvo-bench-ca-'));
const bundle = join(caDir, 'bundle.pem');
writeFileSync(bundle, readFileSync(SYSTEM_CA, 'utf8') + readFileSync(service.caFile, 'utf8'));
const strategiesSource = (n) => `
import { createRequire } from 'node:module';
import { readdirSync } from 'node:fs';
const { AccessKeyStrategy } = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
const fds = () => readdirSync('/proc/self/fd').length;
const rss = () => { globalThis.gc(); globalThis.gc(); return process.memoryUsage().rss; };
// One strategy first: the runtime and the libraries are loaded before the baseline.
const first = AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)});
await first.getToken();
const rss0 = rss();
const fds0 = fds();
const all = [];
for (let i = 0; i < ${n}; i++) all.push(AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)}));
const fdsIdle = fds();
for (let i = 0; i < all.length; i += 100) await Promise.all(all.slice(i, i + 100).map((s) => s.getToken()));
const rss1 = rss();
const fds1 = fds();
// Past the age at which an idle connection may be reused, each client has closed its pool.
await new Promise((resolveWait) => setTimeout(resolveWait, 7000));
const rss2 = rss();
console.log(JSON.stringify({ perStrategyKiB: (rss1 - rss0) / 1024 / ${n},
  idleKiB: (rss2 - rss0) / 1024 / ${n}, fdsIdle: (fdsIdle - fds0) / ${n},
  fdsAfter: (fds1 - fds0) / ${n}, fdsLater: (fds() - fds0) / ${n}, live: all.length + 1 }));`;
console.log('\nper live strategy, system CA bundle: just after the first getToken() of each ' +
  '(its pool open: 5,000 handshakes take longer than the reuse age, so the earliest pools have ' +
  'closed by then), and 7 s later (every pool closed)');
for (const n of quick ? [1000] : [1000, 5000]) {
  const open = [];
  const idle = [];
  let last;
  for (let r = 0; r < RUNS; r++) {
    last = JSON.parse(await child(strategiesSource(n), { SSL_CERT_FILE: bundle }));
    open.push(last.perStrategyKiB);
    idle.push(last.idleKiB);
  }
  report(`RSS per strategy, ${n} live, pools open`, open, 'KiB');
  report(`RSS per strategy, ${n} live, 7 s later`, idle, 'KiB');
  console.log(`${''.padEnd(44)} target <= 64 KiB; fds per strategy: before any request ` +
    `${last.fdsIdle} (target 0), after getToken ${last.fdsAfter}, 7 s later ${last.fdsLater}`);
}
rmSync(caDir, { recursive: true, force: true });

// Cold token: a fresh strategy's first getToken, each on a new connection, against fetch of
// the same POST on a new connection (the stand-in closes every connection after its answer).
const closing = await startTokenService({ closeConnections: true });
const coldSource = `
import { createRequire } from 'node:module';
const { AccessKeyStrategy } = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
const N = 40;
const body = JSON.stringify({ accessKey: ${JSON.stringify(ACCESS_KEY)} });
const post = async () => {
  const res = await fetch(new URL('api/authorise', process.env.OM_OTS_HOST), { method: 'POST', body,
    headers: { 'content-type': 'application/json', 'user-agent': 'bench' } });
  await res.json();
};
const time = async (fn) => {
  for (let i = 0; i < 5; i++) await fn();
  const start = performance.now();
  for (let i = 0; i < N; i++) await fn();
  return (performance.now() - start) / N;
};
const fetchMs = await time(post);
const coldMs = await time(() => AccessKeyStrategy.create(${JSON.stringify(ORN)}, ${JSON.stringify(ACCESS_KEY)}).getToken());
console.log(JSON.stringify({ fetchMs, coldMs }));`;
const cold = { fetch: [], token: [] };
for (let r = 0; r < RUNS; r++) {
  const { fetchMs, coldMs } = JSON.parse(await child(coldSource, {
    OM_OTS_HOST: closing.url, SSL_CERT_FILE: closing.caFile, NODE_EXTRA_CA_CERTS: closing.caFile,
  }));
  cold.fetch.push(fetchMs);
  cold.token.push(coldMs);
}
await closing.close();
console.log('\ncold token, new connection each');
report("Node's fetch of the same POST", cold.fetch, 'ms');
report('getToken() on a fresh strategy', cold.token, 'ms', 'fetch', cold.fetch, 1.0);

// 100 sequential refreshes of one strategy: every answer expires within the refresh margin.
const refreshing = AccessKeyStrategy.create(ORN, ACCESS_KEY);
const connectionsBefore = service.connections;
const requestsBefore = service.requests.length;
for (let i = 0; i < 101; i++) {
  service.script(() => tokenAnswer({}, { expiresIn: 60 }));
  await refreshing.getToken();
}
console.log(`100 sequential refreshes: ${service.requests.length - requestsBefore - 1} refreshes ` +
  `after the first, ${service.connections - connectionsBefore} TCP connection(s) (target 1)`);
await service.close();
