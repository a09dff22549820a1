// Cached getToken() against a plain JavaScript async function and a bare add-on round trip,
// and 10,000 concurrent calls on an empty and on a warm strategy, in one run.
//
//   node bench/node/get_token.mjs [--build <cmake build dir>]   (default build/bench)
//
// The bare round trip is the async-member pattern alone (Promise, threadsafe function, task on
// the runtime) with no library work, in two forms: each call on the next runtime shard in
// turn, and every call on the object's own shard as getToken() does. Both modules come from
// the build directory (configured with -DTRELVO_BUILD_BENCH=ON, Release); without it the
// bench uses the package's module and skips the bare rows.
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pkg = join(root, 'languages/typescript/packages/auth');
const { startTokenService } = await import(join(pkg, 'test/helpers/token_service.mjs'));
const { ACCESS_KEY, ORN } = await import(join(pkg, 'test/helpers/jwt.mjs'));

const argBuild = process.argv.indexOf('--build');
const buildDir = argBuild > 0 ? resolve(process.argv[argBuild + 1]) : join(root, 'build/bench');
const barePath = join(buildDir, 'bench/node/bare_round_trip.node');
const addonPath = join(buildDir, 'languages/typescript/packages/auth/trelvo_auth.node');

const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const require = createRequire(import.meta.url);
const { AccessKeyStrategy } = require(existsSync(addonPath) ? addonPath : join(pkg, 'index.js'));
const bare = existsSync(barePath) ? require(barePath) : null;

const SEQUENTIAL = 20000;
const CONCURRENT = 10000;
const ROUNDS = 7;

async function sequential(fn, n = SEQUENTIAL) {
  const samples = new Float64Array(n);
  for (let i = 0; i < 1000; i++) await fn();  // warm-up
  const start = performance.now();
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await fn();
    samples[i] = performance.now() - t;
  }
  const total = performance.now() - start;
  samples.sort();
  const us = (ms) => (ms * 1000).toFixed(2);
  return {
    meanUs: (total / n) * 1000,
    line: `mean ${us(total / n)} us, p50 ${us(samples[n >> 1])} us, ` +
      `p99 ${us(samples[Math.floor(n * 0.99)])} us, ${Math.round(n / (total / 1000))} calls/s`,
  };
}

async function concurrent(fn, n = CONCURRENT) {
  const times = [];
  for (let r = 0; r < ROUNDS; r++) {
    const start = performance.now();
    await Promise.all(Array.from({ length: n }, fn));
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { medianMs: times[times.length >> 1], line: `median ${times[times.length >> 1].toFixed(2)} ms, ` +
    `min ${times[0].toFixed(2)} ms over ${ROUNDS} rounds` };
}

const cachedObject = { token: 'x', subject: 's', workspaceId: 'w', issuer: 'i', services: {} };
const plain = async () => cachedObject;

const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
await strategy.getToken();
const getToken = () => strategy.getToken();

console.log(`logical processors: ${availableParallelism()}`);
const seq = {};
const con = {};
const row = (table, name, r) => { table[name] = r; console.log(`${name.padEnd(36)} ${r.line}`); };
const trip = bare?.BareRoundTrip.create();

console.log('\nsequential awaited calls');
row(seq, 'plain JS async (cached object)', await sequential(plain));
if (bare) {
  row(seq, 'bare round trip, round robin', await sequential(() => trip.roundTrip()));
  row(seq, 'bare round trip, one shard', await sequential(() => trip.stickyRoundTrip()));
}
row(seq, 'getToken() cached', await sequential(getToken));

console.log(`\n${CONCURRENT} concurrent calls`);
row(con, 'plain JS async (cached object)', await concurrent(plain));
if (bare) {
  row(con, 'bare round trip, round robin', await concurrent(() => trip.roundTrip()));
  row(con, 'bare round trip, one shard', await concurrent(() => trip.stickyRoundTrip()));
}
const warmBefore = service.requests.length;
row(con, 'getToken() cached', await concurrent(getToken));
console.log(`${''.padEnd(36)} ${service.requests.length - warmBefore} request(s)`);

const fresh = AccessKeyStrategy.create(ORN, ACCESS_KEY);
const before = service.requests.length;
const start = performance.now();
await Promise.all(Array.from({ length: CONCURRENT }, () => fresh.getToken()));
const emptyMs = performance.now() - start;
console.log(`${'getToken() on an empty strategy'.padEnd(34)} ${emptyMs.toFixed(2)} ms, ` +
  `${service.requests.length - before} request(s)`);

console.log('\nratios');
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
const cached = seq['getToken() cached'].meanUs;
console.log(`getToken / plain JS, sequential:              ${ratio(cached,
  seq['plain JS async (cached object)'].meanUs)}`);
if (bare) {
  for (const name of ['bare round trip, round robin', 'bare round trip, one shard']) {
    console.log(`getToken / ${name}, sequential: ${ratio(cached, seq[name].meanUs)} ` +
      '(target <= 1.2x)');
  }
  console.log(`getToken / bare round trip, one shard, ${CONCURRENT} concurrent: ` +
    ratio(con['getToken() cached'].medianMs, con['bare round trip, one shard'].medianMs));
}
console.log(`getToken / plain JS, ${CONCURRENT} concurrent:  ${ratio(con['getToken() cached'].medianMs,
  con['plain JS async (cached object)'].medianMs)}`);
console.log(`${CONCURRENT} concurrent cached getToken: ${con['getToken() cached'].medianMs.toFixed(1)} ms ` +
  '(target <= 60 ms, aim 20 ms)');
await service.close();
