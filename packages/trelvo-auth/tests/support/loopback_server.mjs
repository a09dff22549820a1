// A small HTTP server on loopback for the transport's integration tests and benchmark: the
// answers a static web server cannot make. Usage: node loopback_server.mjs <port>
import http from 'node:http';

const port = Number(process.argv[2]);
let accepted = 0;
let slowActive = 0;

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
  '/ok': (req, res) => res.end('{"ok":true}'),
};

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://x');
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
    route(req, res, Buffer.concat(chunks));
  });
});
server.on('connection', () => { accepted += 1; });
server.keepAliveTimeout = 30000;
server.listen(port, '127.0.0.1');
process.on('SIGTERM', () => process.exit(0));
