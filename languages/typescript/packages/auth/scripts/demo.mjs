// Gets a workspace access token from the loopback token-service stand-in, twice.
//
// The stand-in is the one the node tests use: HTTPS on 127.0.0.1 with a test CA made for this
// run, JWTs minted from the claims below. The strategy finds it through OM_OTS_HOST and
// trusts its CA through SSL_CERT_FILE.
import { createRequire } from 'node:module';
import { ACCESS_KEY, ORN } from '../test/helpers/jwt.mjs';
import { startTokenService } from '../test/helpers/token_service.mjs';

const service = await startTokenService({
  claims: {
    iss: 'https://auth.example.test', sub: 'client:demo',
    services: { morikeep: 'https://keep.example.test/v1' },
  },
});
process.env.OM_OTS_HOST = service.url;
process.env.SSL_CERT_FILE = service.caFile;
const { AccessKeyStrategy } = createRequire(import.meta.url)('../index.js');

// The access token is a credential: show its start and length only.
const shown = (token) => ({
  ...token, token: `${token.token.slice(0, 12)}... (${token.token.length} characters)`,
});

const requestLine = (r) => `${r.method} ${r.path}  user-agent: ${r.headers['user-agent']}`;

try {
  console.log(`token service stand-in (loopback HTTPS, test CA): ${service.url}`);
  console.log(`AccessKeyStrategy.create(${JSON.stringify(ORN)}, "OMAK...")`);
  const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);

  let started = performance.now();
  const first = await strategy.getToken();
  let ms = (performance.now() - started).toFixed(2);
  console.log(`\n1. getToken() took ${ms} ms; the stand-in received:`);
  for (const r of service.requests) console.log(`     ${requestLine(r)}`);
  console.log(shown(first));

  started = performance.now();
  const second = await strategy.getToken();
  ms = (performance.now() - started).toFixed(3);
  const again = service.requests.length - 1;
  console.log(`\n2. getToken() took ${ms} ms; new requests: ${again}`);
  console.log(shown(second));
  const cached = second.token === first.token && again === 0;
  console.log(cached ? '\nThe second call was served from the cache.'
    : '\nUNEXPECTED: the second call did not come from the cache.');
  process.exitCode = cached ? 0 : 1;
} finally {
  await service.close();
}
