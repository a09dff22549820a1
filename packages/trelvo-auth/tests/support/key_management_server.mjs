// A stand-in for the key management service over HTTPS on loopback, for the device-binding
// integration tests. Usage: node key_management_server.mjs <cert.pem> <key.pem> <answers dir>
//
// The n-th request (counted from 1) is answered from <answers dir>/<n>.json, which the test
// writes beforehand: {"status": 201, "body": "...", "holdUntil": 2}. With holdUntil the answer
// waits until that many requests have arrived (at most 10 s). A request without an answer file
// gets 500 "unscripted request". Standard output: "port <n>" once listening, then one JSON line
// per request as it arrives: {"method", "path", "headers": [name, value, ...], "body": base64}.
import {readFileSync} from 'node:fs';
import {createServer} from 'node:https';
import {join} from 'node:path';

const [cert, key, answers] = process.argv.slice(2);
const kHoldLimitMs = 10000;
let arrived = 0;
const held = [];  // { until, release }

function answerFor(n) {
  try {
    return JSON.parse(readFileSync(join(answers, `${n}.json`), 'utf8'));
  } catch {
    return {status: 500, body: 'unscripted request'};
  }
}

function releaseHeld() {
  for (let i = held.length - 1; i >= 0; i -= 1) {
    if (arrived >= held[i].until) held.splice(i, 1)[0].release();
  }
}

const server = createServer({cert: readFileSync(cert), key: readFileSync(key)}, (req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    arrived += 1;
    const answer = answerFor(arrived);
    process.stdout.write(`${JSON.stringify({
      method: req.method,
      path: req.url,
      headers: req.rawHeaders,
      body: Buffer.concat(chunks).toString('base64'),
    })}\n`);
    const send = () => {
      res.writeHead(answer.status, {'content-type': 'application/json'});
      res.end(answer.body ?? '');
    };
    if (answer.holdUntil && arrived < answer.holdUntil) {
      const timer = setTimeout(send, kHoldLimitMs);
      held.push({
        until: answer.holdUntil,
        release: () => {
          clearTimeout(timer);
          send();
        }
      });
    } else {
      send();
    }
    releaseHeld();
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.on('SIGTERM', () => process.exit(0));
