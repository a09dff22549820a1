// A loopback HTTPS stand-in for the key management service: answers POST .../create-client
// from a scripted queue (a created client when nothing is scripted) and records every request.
//
//   const service = await startKeyManagementService();
//   service.url                 https://127.0.0.1:<port>/  (the token's services.morikeep)
//   service.caFile              the CA that signed its certificate (what SSL_CERT_FILE names)
//   service.script(...answers)  queue answers: { status, body }
//   service.requests            [{ method, path, rawHeaders, body }] in arrival order
//   createdAnswer(id, key)      a 201 CreateClientResponse with that id and base64 key
//   await service.close()
import { createServer } from 'node:https';
import { listenOnLoopback } from './loopback.mjs';
import { makeTlsMaterial } from './tls.mjs';

export function createdAnswer(id = '9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b', clientKey = 'a2V5') {
  return {
    status: 201,
    body: JSON.stringify({
      id, dataset_id: '00000000-0000-4000-8000-000000000001', name: 'n', description: 'd',
      client_key: clientKey,
    }),
  };
}

export async function startKeyManagementService() {
  const tls = makeTlsMaterial();
  const queue = [];
  const requests = [];
  const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      requests.push({
        method: req.method, path: req.url, rawHeaders: req.rawHeaders,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      const answer = req.url.endsWith('/create-client')
        ? queue.shift() ?? createdAnswer()
        : { status: 404, body: 'not found' };
      res.writeHead(answer.status, { 'content-type': 'application/json' });
      res.end(answer.body ?? '');
    });
  });
  const { port, close } = await listenOnLoopback(server, tls);
  return {
    url: `https://127.0.0.1:${port}/`,
    caFile: tls.caFile,
    requests,
    script: (...answers) => queue.push(...answers),
    close,
  };
}
