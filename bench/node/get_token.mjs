// Cached getToken() against a plain JavaScript async function and a bare add-on round trip,
// and 10,000 concurrent calls on a fresh strategy, in one run.
//
//   node bench/node/get_token.mjs [--bare <path to bare_round_trip.node>]
//
// The bare round trip is the async-member pattern alone (Promise, threadsafe function, task on
// the runtime) with no library work; it is built with -DTRELVO_BUILD_BENCH=ON.
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pkg = join(root, 'languages/typescript/packages/auth');
const { startTokenService } = await import(join(pkg, 'test/helpers/token_service.mjs'));
const { ACCESS_KEY, ORN } = await import(join(pkg, 'test/helpers/jwt.mjs'));

const argBare = process.argv.indexOf('--bare');
const barePath = argBare > 0 ? process.argv[argBare + 1]
  : join(root, 'build/bench/bench/node/bare_round_trip.node');

const service = await startTokenService();
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const require = createRequire(import.meta.url);
const { AccessKeyStrategy } = require(join(pkg, 'index.js'));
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
const results = {};
const row = (name, r) => { results[name] = r; console.log(`${name.padEnd(34)} ${r.line}`); };

console.log('\nsequential awaited calls');
row('plain JS async (cached object)', await sequential(plain));
if (bare) {
  const trip = bare.BareRoundTrip.create();
  row('bare add-on round trip', await sequential(() => trip.roundTrip()));
}
row('getToken() cached', await sequential(getToken));

console.log(`\n${CONCURRENT} concurrent calls`);
row('plain JS async (cached object)', await concurrent(plain));
if (bare) {
  const trip = bare.BareRoundTrip.create();
  row('bare add-on round trip', await concurrent(() => trip.roundTrip()));
}
row('getToken() cached', await concurrent(getToken));

const fresh = AccessKeyStrategy.create(ORN, ACCESS_KEY);
const before = service.requests.length;
const start = performance.now();
await Promise.all(Array.from({ length: CONCURRENT }, () => fresh.getToken()));
const emptyMs = performance.now() - start;
console.log(`${'getToken() on an empty strategy'.padEnd(34)} ${emptyMs.toFixed(2)} ms, ` +
  `${service.requests.length - before} request(s)`);

console.log('\nratios');
console.log(`getToken / plain JS, sequential:   ${(results['getToken() cached'].meanUs /
  results['plain JS async (cached object)'].meanUs).toFixed(1)}x`);
if (bare) {
  console.log(`getToken / bare round trip, sequential: ${(results['getToken() cached'].meanUs /
    results['bare add-on round trip'].meanUs).toFixed(2)}x (target <= 1.2x)`);
}
console.log(`10,000 concurrent cached getToken: ${results['getToken() cached'].medianMs.toFixed(1)} ms ` +
  '(target <= 60 ms, aim 20 ms)');
await service.close();
