// Strategies made and dropped in a loop are collected, and their descriptors closed, before
// the process runs short of descriptors: each live strategy reports its native cost to the
// JavaScript engine, so making many prompts a collection.
// Each loop child keeps its last 100 strategies alive, as a program does that makes one per
// piece of work, samples its open descriptors while it loops (letting the event loop turn,
// where finalizers run) and reports the peak.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, runNode } from './helpers/addon.mjs';
import { ACCESS_KEY, ORN } from './helpers/jwt.mjs';
import { startTokenService } from './helpers/token_service.mjs';

// Plain HTTP keeps the 5,000 exchanges quick; the descriptors are the same.
const service = await startTokenService({ tls: false });
after(() => service.close());

// The soft limit many systems give a process (Node.js raises its own to the hard limit).
// Without the accounting the loops below peak at about twice this.
const kMaxDescriptors = 1024;

// cycles rounds of body, `batch` of them at a time; body's keep(strategy) holds the strategy
// until 100 later ones have been made.
function loop(cycles, batch, body) {
  return `${CHILD_PRELUDE}
    import { readdirSync } from 'node:fs';
    const create = () => addon.AccessKeyStrategy.create(${JSON.stringify(ORN)},
                                                        ${JSON.stringify(ACCESS_KEY)});
    const recent = new Array(100);
    let made = 0;
    const keep = (strategy) => { recent[made++ % recent.length] = strategy; return strategy; };
    let peak = 0;
    let failures = 0;
    const cycle = async () => { ${body} };
    for (let i = 0; i < ${cycles}; i += ${batch}) {
      await Promise.all(Array.from({ length: ${batch} }, cycle));
      if (i % 100 === 0) {
        await new Promise((resolve) => setImmediate(resolve));
        peak = Math.max(peak, readdirSync('/proc/self/fd').length);
      }
    }
    console.log(JSON.stringify({ peak, failures }));`;
}

const cases = [
  { name: '50,000 strategies made and dropped', cycles: 50000, batch: 1, body: 'keep(create());' },
  {
    name: '5,000 strategies that each fetch one token',
    cycles: 5000,
    batch: 10,
    body: 'await keep(create()).getToken().catch(() => { failures += 1; });',
  },
];

for (const { name, cycles, batch, body } of cases) {
  test(`${name} keep the open descriptors bounded`, async () => {
    const result = await runNode(loop(cycles, batch, body), {
      env: { OM_OTS_HOST: service.url, SSL_CERT_FILE: service.caFile },
      timeoutMs: 120000,
    });
    assert.equal(result.code, 0, result.stderr);
    const { peak, failures } = JSON.parse(result.stdout);
    assert.equal(failures, 0);
    assert.ok(peak < kMaxDescriptors, `peak of ${peak} open descriptors`);
    console.log(`# ${name}: peak of ${peak} open descriptors in ${Math.round(result.ms)} ms`);
  });
}
