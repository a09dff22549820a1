// A loopback HTTP front for the OAuth test server that records every refresh_token grant with
// its outcome and can hold one request back, so that a test can kill its sender mid-refresh.
//
//   const front = await startRefreshFront(server);   // server: startOAuthServer()
//   front.url                http://127.0.0.1:<port>/  (what OM_OTS_HOST is set to)
//   front.grants             [{ refreshToken, status, error, at }] in answer order
//   const held = front.holdNext()   the next token request waits; `await held.arrived` gives
//        { at }; a held request whose client goes away is dropped unsent (`await held.dropped`
//        gives { at }); held.release() sends it on
//   front.arrivals           [{ at }] of every token request, held or not
//   await front.close()
//
// Times are process.hrtime in milliseconds. Other paths are passed through unrecorded.
import { createServer, request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { readFileSync } from 'node:fs';
import { listenOnLoopback } from './loopback.mjs';

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

function forward(target, ca, req, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(req.url.replace(/^\//, ''), target);
    const send = url.protocol === 'https:' ? httpsRequest : httpRequest;
    const headers = { ...req.headers, host: url.host, 'content-length': Buffer.byteLength(body) };
    const out = send(url, { method: req.method, headers, ca }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks),
      }));
    });
    out.on('error', reject);
    out.end(body);
  });
}

export async function startRefreshFront(server) {
  const ca = readFileSync(server.caFile);
  const grants = [];
  const arrivals = [];
  let hold = null;

  const front = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks).toString('utf8');
    const fields = new URLSearchParams(body);
    const isRefresh = req.method === 'POST' && req.url.split('?')[0] === '/oauth/token';
    if (isRefresh) {
      arrivals.push({ at: nowMs() });
      if (hold) {
        const current = hold;
        hold = null;
        let gone = false;
        res.on('close', () => {
          if (!res.writableFinished) {
            gone = true;
            current.drop({ at: nowMs() });
          }
        });
        current.arrive({ at: nowMs() });
        await current.released;
        if (gone) return;
      }
    }
    try {
      const answer = await forward(server.url, ca, req, body);
      if (isRefresh && fields.get('grant_type') === 'refresh_token') {
        let error = null;
        try { error = JSON.parse(answer.body.toString('utf8')).error ?? null; } catch { /* none */ }
        grants.push({
          refreshToken: fields.get('refresh_token'), status: answer.status, error, at: nowMs(),
        });
      }
      const headers = { ...answer.headers };
      delete headers['transfer-encoding'];
      headers['content-length'] = answer.body.length;
      res.writeHead(answer.status, headers);
      res.end(answer.body);
    } catch (error) {
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(String(error?.message ?? error));
    }
  });
  const listening = await listenOnLoopback(front);
  const { port } = listening;

  return {
    url: `http://127.0.0.1:${port}/`,
    grants,
    arrivals,
    holdNext() {
      let arrive;
      let drop;
      let release;
      const held = {
        arrived: new Promise((r) => { arrive = r; }),
        dropped: new Promise((r) => { drop = r; }),
        released: new Promise((r) => { release = r; }),
      };
      held.arrive = arrive;
      held.drop = (info) => { drop(info); release(); };
      held.release = () => release();
      hold = held;
      return held;
    },
    async close() {
      if (hold) hold.release();
      await listening.close();
    },
  };
}
