// Test JWTs built from claims with jose. The library does not verify signatures, so a fixed
// HMAC key is enough.
import { SignJWT } from 'jose';

const key = new TextEncoder().encode('trelvo-auth test signing key, not a secret');

export const WORKSPACE_ID = 'ZVATKW3VHMFG27DY';
export const OTHER_WORKSPACE_ID = 'AAAAAAAAAAAAAAAA';
export const ORN = `orn:eu-west-1.aws:${WORKSPACE_ID}`;
export const ACCESS_KEY = 'OMAKtestkey.s3cr3t-value';

// claims: iss, sub, workspace ("ws:<id>" or bare), services, plus anything else to add.
export async function mintJwt(claims = {}, { expiresIn = 3600 } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const payload = {
    iss: 'https://auth.example.test',
    sub: 'client:demo',
    workspace: `ws:${WORKSPACE_ID}`,
    ...claims,
  };
  return new SignJWT(payload)
    .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
    .setIssuedAt(now)
    .setExpirationTime(now + expiresIn)
    .sign(key);
}
