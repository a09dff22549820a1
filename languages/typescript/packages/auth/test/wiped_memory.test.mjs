// Secrets do not outlive the strategy that held them: once an AccessKeyStrategy that made a
// request has been collected, no writable page of the process holds its access key, nor a
// marker that only the answer's body carried (the answer reaches JavaScript only as the token
// record), over plain HTTP or over TLS.
//
// The child builds the key and the marker as two-byte JavaScript strings, so the JavaScript
// heap never holds the one-byte form that the add-on, libcurl and OpenSSL handle; any one-byte
// copy found in its memory (read through /proc/self/mem) is one that native code left behind.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { CHILD_PRELUDE, runNode } from './helpers/addon.mjs';
import { ORN } from './helpers/jwt.mjs';
import { startTokenService, tokenAnswer } from './helpers/token_service.mjs';

const services = {
  http: await startTokenService({ tls: false }),
  https: await startTokenService(),
};
after(() => Promise.all(Object.values(services).map((s) => s.close())));

const child = `${CHILD_PRELUDE}
import { closeSync, openSync, readFileSync, readSync, readdirSync, readlinkSync } from 'node:fs';
import { randomInt } from 'node:crypto';

const alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
// '\\u0100' makes every string built on it two-byte; the key is a slice of it.
let wide = '\\u0100' + 'O' + 'M' + 'A' + 'K';
for (let i = 0; i < 12; i += 1) wide += alphabet[randomInt(alphabet.length)];
wide += '.';
for (let i = 0; i < 40; i += 1) wide += alphabet[randomInt(alphabet.length)];
const key = wide.slice(1);
// The token service puts the key reversed into its answer.
let reversed = '\u0100';
for (let i = key.length - 1; i >= 0; i -= 1) reversed += key[i];
const marker = reversed.slice(1);

// Writable mappings and the offsets of every copy of secret in them. The first bytes are
// looked up as a one-byte needle, the rest compared with the two-byte string, so the search
// itself makes no one-byte copy of the whole secret.
function find(secret) {
  const head = Buffer.from(secret.slice(0, 8), 'latin1');
  const holds = (chunk, at) => {
    if (at + secret.length > chunk.length) return false;
    for (let i = head.length; i < secret.length; i += 1) {
      if (chunk[at + i] !== secret.charCodeAt(i)) return false;
    }
    return true;
  };
  const found = [];
  const mem = openSync('/proc/self/mem', 'r');
  const chunk = Buffer.alloc(1 << 20);
  for (const line of readFileSync('/proc/self/maps', 'utf8').split('\\n')) {
    const [range, perms, , , , name = ''] = line.trim().split(/\\s+/);
    if (!range || !perms.startsWith('rw') || name === '[vvar]' || name === '[vsyscall]') continue;
    const [start, end] = range.split('-').map((h) => parseInt(h, 16));
    // A sanitizer's shadow memory, terabytes of mostly untouched pages, mirrors no data.
    if (end - start > 2 ** 32) continue;
    // Overlapping reads, so a copy across a chunk boundary is seen too.
    for (let at = start; at < end; at += chunk.length - secret.length) {
      let read = 0;
      try {
        read = readSync(mem, chunk, 0, Math.min(chunk.length, end - at), at);
      } catch {
        break;
      }
      const view = chunk.subarray(0, read);
      for (let i = view.indexOf(head); i >= 0; i = view.indexOf(head, i + 1)) {
        if (holds(view, i)) found.push(name + '@' + (at + i - start).toString(16));
      }
    }
  }
  closeSync(mem);
  return found;
}

// The strategy's sockets (its client's wake-up pair and connections) close when it is released.
const sockets = () => readdirSync('/proc/self/fd').filter((fd) => {
  try {
    return readlinkSync('/proc/self/fd/' + fd).startsWith('socket:');
  } catch {
    return false;
  }
}).length;
async function collect(rounds) {
  for (let round = 0; round < rounds; round += 1) {
    globalThis.gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
const baseline = sockets();
let strategy = addon.AccessKeyStrategy.create(${JSON.stringify(ORN)}, key);
await strategy.getToken();
strategy = null;
for (let round = 0; round < 100 && sockets() > baseline; round += 1) await collect(1);
await collect(3);
console.log(JSON.stringify({ released: sockets() <= baseline, key: find(key), answer: find(marker) }));
`;

for (const scheme of ['http', 'https']) {
  test(`no copy of the access key or the answer stays in memory after collection (${scheme})`,
    async () => {
      const service = services[scheme];
      service.script(async (request) => {
        const answer = await tokenAnswer();
        const reversed = [...JSON.parse(request.body).accessKey].reverse().join('');
        answer.body = JSON.stringify({ ...JSON.parse(answer.body), note: reversed });
        return answer;
      });
      const result = await runNode(child, {
        env: { OM_OTS_HOST: service.url, SSL_CERT_FILE: service.caFile },
        nodeArgs: ['--expose-gc'],
        timeoutMs: 60000,
      });
      assert.equal(result.code, 0, result.stderr);
      const { released, key, answer } = JSON.parse(result.stdout);
      assert.ok(released, 'the strategy was not finalized');
      assert.deepEqual({ key, answer }, { key: [], answer: [] });
    });
}
