// A loopback HTTPS stand-in for the token service: answers POST /api/authorise with
// {accessToken, expiry}, from a scripted queue when one is set, and counts requests.
//
//   const service = await startTokenService();   // { tls: false }: plain HTTP instead
//   service.url            https://127.0.0.1:<port>/  (what OM_OTS_HOST is set to)
//   service.caFile         the CA that signed its certificate (what SSL_CERT_FILE is set to)
//   service.script(...answers)  queue answers: { status, body } or
//                          async (request) => ({ status, body })
//   service.requests       [{ method, path, headers, body }] in arrival order
//   service.connections    connections accepted so far
//   await service.close()
//
// With { closeConnections: true } every answer carries `connection: close`, so each request
// comes on a new connection.
import { createServer as createPlainServer } from 'node:http';
import { createServer } from 'node:https';
import { mintJwt } from './jwt.mjs';
import { listenOnLoopback } from './loopback.mjs';
import { makeTlsMaterial } from './tls.mjs';

export async function tokenAnswer(claims = {}, { expiresIn = 3600 } = {}) {
  const accessToken = await mintJwt(claims, { expiresIn });
  const expiry = Math.floor(Date.now() / 1000) + expiresIn;
  return { status: 200, body: JSON.stringify({ accessToken, expiry }) };
}

export async function startTokenService({
  claims = {}, tls: useTls = true, closeConnections = false,
} = {}) {
  const tls = makeTlsMaterial();
  const queue = [];
  const requests = [];
  const handle = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const request = {
        method: req.method, path: req.url, headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(request);
      let answer;
      if (req.method !== 'POST' || req.url !== '/api/authorise') {
        answer = { status: 404, body: 'not found' };
      } else {
        const next = queue.shift();
        answer = typeof next === 'function'
          ? await next(request)
          : next ?? await tokenAnswer(claims);
      }
      const headers = { 'content-type': 'application/json' };
      if (closeConnections) headers.connection = 'close';
      res.writeHead(answer.status, headers);
      res.end(answer.body ?? '');
    });
  };
  const server = useTls
    ? createServer({ key: tls.key, cert: tls.cert }, handle)
    : createPlainServer(handle);
  let connections = 0;
  server.on(useTls ? 'secureConnection' : 'connection', () => { connections += 1; });
  const { port, close } = await listenOnLoopback(server, tls);
  return {
    get connections() { return connections; },
    url: `${useTls ? 'https' : 'http'}://127.0.0.1:${port}/`,
    caFile: tls.caFile,
    requests,
    script: (...answers) => queue.push(...answers),
    close,
  };
}
