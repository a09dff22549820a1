// A small HTTP server on loopback for the transport's integration tests and benchmark: the
// answers a static web server cannot make. Usage: node loopback_server.mjs <port> [host]
import http from 'node:http';
import { Readable } from 'node:stream';
import zlib from 'node:zlib';

const port = Number(process.argv[2]);
const host = process.argv[3] ?? '127.0.0.1';
let accepted = 0;
let slowActive = 0;
// Requests other than the counter queries.
let received = 0;

// `bytes` bytes of `fill`, made as they are read.
function filler(bytes, fill) {
  const chunk = Buffer.alloc(64 * 1024, fill);
  let left = bytes;
  return new Readable({
    read() {
      if (left <= 0) return this.push(null);
      const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= piece.length;
      this.push(piece);
    },
  });
}

const routes = {
  '/echo': (req, res, body) => {
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ method: req.method, headers: req.rawHeaders, body: body.toString('latin1') }));
  },
  '/cookies': (req, res) => {
    res.setHeader('set-cookie', ['a=1; Path=/', 'b=2; Path=/']);
    res.setHeader('x-between', 'yes');
    res.end('cookies');
  },
  '/html500': (req, res) => {
    res.writeHead(500, { 'content-type': 'text/html' });
    res.end('<html><body><h1>Internal Server Error</h1></body></html>');
  },
  '/empty': (req, res) => {
    res.writeHead(204);
    res.end();
  },
  '/invalid-utf8': (req, res) => {
    res.end(Buffer.from([0x6f, 0x6b, 0x20, 0xff, 0xc3, 0x28, 0x21]));
  },
  '/bad-gzip': (req, res) => {
    res.writeHead(200, { 'content-encoding': 'gzip', 'content-type': 'text/plain' });
    res.end(Buffer.from('this is not gzip at all, not even close'));
  },
  '/slow': (req, res) => {
    slowActive += 1;
    req.socket.on('close', () => { slowActive -= 1; });
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.write('first part of a body that never ends\n');
  },
  '/slow-active': (req, res) => res.end(String(slowActive)),
  '/connections': (req, res) => res.end(String(accepted)),
  '/received': (req, res) => res.end(String(received)),
  // ?status=&location=: a redirect (or any answer) with that location.
  '/to': (req, res, body, query) => {
    res.writeHead(Number(query.get('status')), { location: query.get('location') });
    res.end();
  },
  // ?bytes=&status=&length=1: a big body streamed as it is read; with its length announced
  // when `length` is given, chunked otherwise.
  '/big': (req, res, body, query) => {
    const bytes = Number(query.get('bytes'));
    const headers = { 'content-type': 'text/plain' };
    if (query.has('length')) headers['content-length'] = String(bytes);
    res.writeHead(Number(query.get('status') ?? 200), headers);
    filler(bytes, 'a').pipe(res);
  },
  // ?bytes=: that many zero bytes, gzip-encoded as they are read.
  '/big-gzip': (req, res, body, query) => {
    res.writeHead(200, { 'content-type': 'text/plain', 'content-encoding': 'gzip' });
    filler(Number(query.get('bytes')), 0).pipe(zlib.createGzip()).pipe(res);
  },
  // A status line that is no HTTP at all.
  '/garbage': (req) => req.socket.end('garbage\r\n\r\n'),
  '/ok': (req, res) => res.end('{"ok":true}'),
};

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://x');
    if (!['/received', '/connections', '/slow-active'].includes(url.pathname)) received += 1;
    const hops = url.pathname.match(/^\/redirect\/(\d+)$/);
    if (hops) {
      const left = Number(hops[1]);
      if (left === 0) return res.end('arrived');
      res.writeHead(302, { location: `/redirect/${left - 1}` });
      return res.end();
    }
    const route = routes[url.pathname];
    if (!route) {
      res.writeHead(404);
      return res.end('not found');
    }
    route(req, res, Buffer.concat(chunks), url.searchParams);
  });
});
server.on('connection', () => { accepted += 1; });
server.keepAliveTimeout = 30000;
server.listen(port, host);
process.on('SIGTERM', () => process.exit(0));
