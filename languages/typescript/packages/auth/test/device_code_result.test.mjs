// beginDeviceCodeFlow's arguments and DeviceCodeResult.openInBrowser(), against a stand-in
// device-code endpoint whose verification address the test chooses.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { loadAddon, payloadOf } from './helpers/addon.mjs';
import { makeTlsMaterial } from './helpers/tls.mjs';

const tls = makeTlsMaterial();
let complete = 'https://verify.example.test/device?user_code=ABCD-EFGH';
const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({
      device_code: 'dc', user_code: 'ABCD-EFGH', verification_uri: 'https://verify.example.test/device',
      verification_uri_complete: complete, expires_in: 900,
    }));
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
process.env.OM_OTS_HOST = `https://127.0.0.1:${server.address().port}/`;
process.env.SSL_CERT_FILE = tls.caFile;
const { beginDeviceCodeFlow } = loadAddon();

// A stand-in launcher first on PATH: records its argument count and first argument, exits
// with $FAKE_STATUS.
const bin = mkdtempSync(join(tmpdir(), 'trelvo-launcher-'));
const record = join(bin, 'record');
writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\n'
  + `printf '%s' "$#" > "${record}.argc"\n`
  + `printf '%s' "$1" > "${record}.argv1"\n`
  + 'exit "${FAKE_STATUS:-0}"\n');
chmodSync(join(bin, 'xdg-open'), 0o755);
const originalPath = process.env.PATH;
process.env.PATH = `${bin}:${originalPath}`;

after(async () => {
  process.env.PATH = originalPath;
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
  tls.remove();
  rmSync(bin, { recursive: true, force: true });
});

test('arguments are converted before the Promise exists, the first before the second', () => {
  const cases = [
    { name: 'none', args: [], pattern: /Undefined/ },
    { name: 'no client id', args: ['eu-west-1.aws'], pattern: /Undefined/ },
    { name: 'a number first, the second never read', args: [42, Symbol('x')], pattern: /42/ },
    { name: 'an object second', args: ['eu-west-1.aws', { a: 1 }], pattern: /\{"a":1\}/ },
  ];
  for (const c of cases) {
    assert.throws(() => beginDeviceCodeFlow(...c.args), (error) => {
      assert.equal(error.code, 'StringExpected', c.name);
      assert.match(error.message, c.pattern, c.name);
      return true;
    });
  }
});

test('a region that is not one of the eight with ".aws" rejects with INVALID_REGION', async () => {
  for (const region of ['us-east-1', 'mars-north-1.aws', '']) {
    await assert.rejects(beginDeviceCodeFlow(region, 'cli'), (error) => {
      assert.equal(payloadOf(error).type, 'INVALID_REGION', region);
      return true;
    });
  }
});

test('openInBrowser hands the address over as one unchanged argument and runs nothing else',
  async () => {
    const marker = join(bin, 'ran');
    complete = `https://verify.example.test/device?user_code=AB CD&x="%41"&y=$(touch ${marker})`
      + `\`touch ${marker}\`;touch ${marker}`;
    const result = await beginDeviceCodeFlow('eu-west-1.aws', 'cli');
    assert.equal(result.verificationUriComplete, complete);
    assert.equal(result.openInBrowser(), true);
    assert.equal(readFileSync(`${record}.argc`, 'utf8'), '1');
    assert.equal(readFileSync(`${record}.argv1`, 'utf8'), complete);
    assert.equal(existsSync(marker), false);
    assert.equal(result.openInBrowser(), true);  // any number of times before polling
  });

test('openInBrowser is false when the launcher fails or there is none', async () => {
  complete = 'https://verify.example.test/device?user_code=ABCD-EFGH';
  const result = await beginDeviceCodeFlow('eu-west-1.aws', 'cli');
  process.env.FAKE_STATUS = '1';
  try {
    assert.equal(result.openInBrowser(), false);
  } finally {
    delete process.env.FAKE_STATUS;
  }
  process.env.PATH = join(bin, 'nothing-here');
  try {
    assert.equal(result.openInBrowser(), false);
  } finally {
    process.env.PATH = `${bin}:${originalPath}`;
  }
  assert.throws(() => Reflect.apply(result.openInBrowser, {}, []),
    (error) => /DeviceCodeResult/.test(error.message));
  assert.throws(() => Object.getOwnPropertyDescriptor(Object.getPrototypeOf(result), 'userCode')
    .get.call({}), (error) => /DeviceCodeResult/.test(error.message));
});

test('DeviceCodeResult cannot be constructed; its members sit on the prototype', () => {
  const { DeviceCodeResult } = loadAddon();
  assert.throws(() => new DeviceCodeResult(),
    { message: 'Class contains no `constructor`, can not new it!' });
  assert.deepEqual(Object.keys(DeviceCodeResult.prototype), ['userCode', 'verificationUri',
    'verificationUriComplete', 'expiresIn', 'openInBrowser', 'pollForToken']);
});
