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

try {
  console.log(`token service stand-in: ${service.url}`);
  console.log(`AccessKeyStrategy.create(${JSON.stringify(ORN)}, "OMAK...")`);
  const strategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);

  let started = performance.now();
  const first = await strategy.getToken();
  let ms = (performance.now() - started).toFixed(2);
  console.log(`\nfirst getToken() (${ms} ms, requests so far: ${service.requests.length}):`);
  console.log(shown(first));

  started = performance.now();
  const second = await strategy.getToken();
  ms = (performance.now() - started).toFixed(3);
  console.log(`\nsecond getToken() (${ms} ms, requests so far: ${service.requests.length}):`);
  console.log(shown(second));
  const cached = second.token === first.token && service.requests.length === 1;
  console.log(`\nserved from the cache: ${cached ? 'yes (no second request)' : 'NO'}`);
  process.exitCode = cached ? 0 : 1;
} finally {
  await service.close();
}
