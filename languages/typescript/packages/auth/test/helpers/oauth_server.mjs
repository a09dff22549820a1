// A real OAuth 2.0 authorisation server for tests, on loopback HTTPS (the test CA of tls.mjs):
// the device authorisation grant, the refresh_token grant with rotation and reuse detection
// (presenting a rotated-out refresh token revokes the whole grant) and JWT access tokens that
// carry `workspace`, `iss`, `sub` and, when asked, `services`.
//
//   const server = await startOAuthServer({ deviceCodeTtl: 600, accessTokenTtl: 3600 });
//   server.url                 https://127.0.0.1:<port>/  (what OM_OTS_HOST is set to)
//   server.issuer              the `iss` of its access tokens (server.url without the slash)
//   server.caFile              the CA of its certificate (what SSL_CERT_FILE is set to)
//   server.clientId            the public client it knows ("trelvo-cli")
//   await server.approve(userCode, { accountId, workspace, services })   the person approves
//   await server.deny(userCode, { at })   the person declines: at "verification" (abort on
//        the confirmation page, the default) or "sign-in" (deny at the consent step)
//   await server.startDeviceAuthorization()   a device code answer, asked over HTTP
//   await server.mintAuthJson({ workspace, services, region, deviceInstanceId })
//        a whole device grant over HTTP; resolves to { json, token, response }: json is the
//        auth.json text (the Token JSON form, two-space pretty), token the same object
//   await server.deviceToken(deviceCode)      one device_code grant request; { status, body }
//   await server.refresh(refreshToken)        one refresh_token grant; { status, body }
//   server.tokenRequests       { "refresh_token": n, "urn:...:device_code": n, ... }
//   server.resetCounts()
//   await server.close()
//
// Endpoints: POST /oauth/device/code (device authorisation), POST /oauth/device/token and
// POST /oauth/token (one token endpoint under both paths), GET/POST /oauth/device (the
// verification page), /interaction/<uid> (sign-in and consent, approve or deny by form).
import { readFileSync } from 'node:fs';
import { request as httpsRequest, createServer } from 'node:https';
import { generateKeyPair, exportJWK } from 'jose';
import Provider from 'oidc-provider';
import { WORKSPACE_ID } from './jwt.mjs';
import { listenOnLoopback } from './loopback.mjs';
import { makeTlsMaterial } from './tls.mjs';

export const CLIENT_ID = 'trelvo-cli';
export const DEVICE_GRANT = 'urn:ietf:params:oauth:grant-type:device_code';
const RESOURCE = 'urn:trelvo:token-service';

// One HTTPS request trusting the test CA. Resolves to { status, headers, body }.
function send(ca, url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest(url, { method, headers, ca }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8'),
      }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error(`request to ${url} timed out`)));
    req.end(body);
  });
}

const form = (fields) => new URLSearchParams(fields).toString();
const formHeaders = { 'content-type': 'application/x-www-form-urlencoded' };

// A browser's cookie memory for one approval: names only, which is enough on one host.
class CookieJar {
  #cookies = new Map();

  take(headers) {
    for (const line of headers['set-cookie'] ?? []) {
      const [pair, ...attributes] = line.split(';');
      const eq = pair.indexOf('=');
      const name = pair.slice(0, eq).trim();
      const value = pair.slice(eq + 1).trim();
      const gone = attributes.some((a) => /^\s*max-age=0\s*$/i.test(a))
        || attributes.some((a) => /^\s*expires=/i.test(a)
          && Date.parse(a.split('=').slice(1).join('=')) < Date.now());
      if (gone || value === '') this.#cookies.delete(name);
      else this.#cookies.set(name, value);
    }
  }

  header() {
    return [...this.#cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  }
}

// The value of a hidden form field in an HTML page.
function field(html, name) {
  const match = html.match(new RegExp(`name="${name}" value="([^"]*)"`));
  if (!match) throw new Error(`no ${name} field in page:\n${html}`);
  return match[1];
}

export async function startOAuthServer({
  deviceCodeTtl = 600, accessTokenTtl = 3600, refreshTokenTtl = 86400,
} = {}) {
  const tls = makeTlsMaterial();
  const { privateKey } = await generateKeyPair('RS256', { extractable: true });
  const signingKey = { ...(await exportJWK(privateKey)), alg: 'RS256', use: 'sig', kid: 'test' };

  // The claims each account's access tokens carry, set when the person approves.
  const accounts = new Map();
  const tokenRequests = {};

  const server = createServer({ key: tls.key, cert: tls.cert });
  const { port, close } = await listenOnLoopback(server, tls);
  const issuer = `https://127.0.0.1:${port}`;

  const provider = new Provider(issuer, {
    clients: [{
      client_id: CLIENT_ID,
      client_name: 'trelvo test client',
      token_endpoint_auth_method: 'none',
      grant_types: [DEVICE_GRANT, 'refresh_token'],
      response_types: [],
      redirect_uris: [],
    }],
    jwks: { keys: [signingKey] },
    cookies: { keys: ['trelvo-auth test cookie key, not a secret'] },
    routes: {
      device_authorization: '/oauth/device/code',
      token: '/oauth/device/token',
      code_verification: '/oauth/device',
    },
    features: {
      devInteractions: { enabled: false },
      deviceFlow: {
        enabled: true,
        // Plain pages around the provider's own forms.
        async userCodeInputSource(ctx, formHtml, out, err) {
          ctx.body = `<p>${err ? 'error' : 'enter the code'}</p>${formHtml}`;
        },
        async userCodeConfirmSource(ctx, formHtml, client, deviceInfo, userCode) {
          ctx.body = `<p>confirm ${userCode}</p>${formHtml}`
            + '<button type="submit" form="op.deviceConfirmForm">Continue</button>'
            + '<button type="submit" form="op.deviceConfirmForm" name="abort" value="yes">'
            + 'Abort</button>';
        },
        async successSource(ctx) { ctx.body = '<p>device signed in</p>'; },
      },
      resourceIndicators: {
        enabled: true,
        defaultResource: () => RESOURCE,
        useGrantedResource: () => true,
        getResourceServerInfo: () => ({
          scope: 'api', accessTokenFormat: 'jwt', accessTokenTTL: accessTokenTtl,
          jwt: { sign: { alg: 'RS256' } },
        }),
      },
    },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    findAccount: (ctx, sub) => ({ accountId: sub, claims: async () => ({ sub }) }),
    extraTokenClaims: (ctx, token) => {
      const account = accounts.get(token.accountId) ?? {};
      const claims = { workspace: account.workspace ?? `ws:${WORKSPACE_ID}` };
      if (account.services) claims.services = account.services;
      return claims;
    },
    issueRefreshToken: (ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: true,
    ttl: {
      AccessToken: accessTokenTtl,
      DeviceCode: deviceCodeTtl,
      RefreshToken: refreshTokenTtl,
      Grant: refreshTokenTtl,
      Interaction: 600,
      Session: 600,
    },
  });
  // Quiet: the provider's own error events are what the tests provoke.
  provider.on('server_error', () => {});

  // The sign-in and consent step: a page with a form, approved or denied by POST.
  async function interaction(req, res) {
    const uid = req.url.split('/')[2];
    try {
      const details = await provider.interactionDetails(req, res);
      if (req.method === 'GET') {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(`<form method="post" action="/interaction/${uid}">`
          + `<input type="hidden" name="uid" value="${details.uid}">`
          + '<input name="account"><button name="decision" value="approve">Approve</button>'
          + '<button name="decision" value="deny">Deny</button></form>');
        return;
      }
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const fields = new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
      if (fields.get('decision') !== 'approve') {
        await provider.interactionFinished(req, res, {
          error: 'access_denied', error_description: 'the person declined',
        }, { mergeWithLastSubmission: false });
        return;
      }
      const accountId = fields.get('account') || 'person:1';
      const grant = new provider.Grant({ accountId, clientId: details.params.client_id });
      grant.addOIDCScope('openid offline_access');
      grant.addResourceScope(RESOURCE, 'api');
      const grantId = await grant.save();
      await provider.interactionFinished(req, res, {
        login: { accountId }, consent: { grantId },
      }, { mergeWithLastSubmission: false });
    } catch (error) {
      res.writeHead(400, { 'content-type': 'text/plain' });
      res.end(String(error?.message ?? error));
    }
  }

  // In front of the provider: the token endpoint also answers at /oauth/token; its requests
  // are counted by grant type; a device authorisation that names no scope asks for the token
  // service's ("api"), as the client of this system never names one. The provider reads the
  // form already read here (req.body).
  const handle = provider.callback();
  server.on('request', async (req, res) => {
    const path = req.url.split('?')[0];
    if (path.startsWith('/interaction/')) {
      interaction(req, res);
      return;
    }
    if (req.method === 'POST' && ['/oauth/token', '/oauth/device/token', '/oauth/device/code'].includes(path)) {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const fields = new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
      if (path === '/oauth/device/code' && !fields.has('scope')) fields.set('scope', 'api');
      if (path !== '/oauth/device/code') {
        const type = fields.get('grant_type') ?? '(none)';
        tokenRequests[type] = (tokenRequests[type] ?? 0) + 1;
        req.url = req.url.replace('/oauth/token', '/oauth/device/token');
      }
      req.body = fields.toString();
    }
    handle(req, res);
  });

  const ca = readFileSync(tls.caFile);
  const base = `${issuer}/`;

  // The person at the verification page: enter the code, confirm or abort, then sign in and
  // approve or deny. Every step is a plain HTTP request with the page's own form fields.
  async function person(userCode, decision, { accountId = 'person:1' } = {}) {
    const jar = new CookieJar();
    const step = async (url, options = {}) => {
      const answer = await send(ca, new URL(url, base), {
        ...options, headers: { ...options.headers, cookie: jar.header() },
      });
      jar.take(answer.headers);
      return answer;
    };
    const page = await step(`/oauth/device?user_code=${encodeURIComponent(userCode)}`);
    const xsrf = field(page.body, 'xsrf');
    if (decision === 'abort') {
      return step('/oauth/device', {
        method: 'POST', headers: formHeaders, body: form({ xsrf, user_code: userCode, abort: 'yes' }),
      });
    }
    const confirmPage = await step('/oauth/device', {
      method: 'POST', headers: formHeaders, body: form({ xsrf, user_code: userCode }),
    });
    if (confirmPage.status !== 200) throw new Error(`verification page: ${confirmPage.status}`);
    let answer = await step('/oauth/device', {
      method: 'POST', headers: formHeaders,
      body: form({ xsrf: field(confirmPage.body, 'xsrf'), user_code: userCode, confirm: 'yes' }),
    });
    for (let hops = 0; hops < 10 && answer.status >= 300 && answer.status < 400; hops += 1) {
      const target = answer.headers.location;
      if (target.startsWith('/interaction/') || target.includes('/interaction/')) {
        await step(target);
        answer = await step(target, {
          method: 'POST', headers: formHeaders,
          body: form({ account: accountId, decision: decision === 'approve' ? 'approve' : 'deny' }),
        });
      } else {
        answer = await step(target);
      }
    }
    return answer;
  }

  async function startDeviceAuthorization() {
    const answer = await send(ca, new URL('oauth/device/code', base), {
      method: 'POST', headers: formHeaders, body: form({ client_id: CLIENT_ID }),
    });
    if (answer.status !== 200) throw new Error(`device code: ${answer.status} ${answer.body}`);
    return JSON.parse(answer.body);
  }

  return {
    url: base,
    issuer,
    caFile: tls.caFile,
    clientId: CLIENT_ID,
    tokenRequests,
    resetCounts: () => { for (const k of Object.keys(tokenRequests)) delete tokenRequests[k]; },

    async approve(userCode, { accountId = 'person:1', workspace, services } = {}) {
      accounts.set(accountId, {
        workspace: workspace ?? `ws:${WORKSPACE_ID}`, services,
      });
      const answer = await person(userCode, 'approve', { accountId });
      if (answer.status !== 200) throw new Error(`approval: ${answer.status} ${answer.body}`);
    },

    // `at`: "verification" aborts on the code's confirmation page, "sign-in" declines later.
    async deny(userCode, { at = 'verification' } = {}) {
      await person(userCode, at === 'verification' ? 'abort' : 'deny');
    },

    startDeviceAuthorization,

    async mintAuthJson({
      accountId = 'person:1', workspace, services, region = 'eu-west-1.aws', deviceInstanceId,
    } = {}) {
      const code = await startDeviceAuthorization();
      await this.approve(code.user_code, { accountId, workspace, services });
      const answer = await this.deviceToken(code.device_code);
      if (answer.status !== 200) throw new Error(`device token: ${answer.status} ${answer.body}`);
      const response = JSON.parse(answer.body);
      const token = {
        access_token: response.access_token,
        refresh_token: response.refresh_token,
        token_type: response.token_type,
        expires_at: Math.floor(Date.now() / 1000) + response.expires_in,
        region,
        client_id: CLIENT_ID,
      };
      if (deviceInstanceId) token.device_instance_id = deviceInstanceId;
      return { json: JSON.stringify(token, null, 2), token, response };
    },

    async deviceToken(deviceCode) {
      const answer = await send(ca, new URL('oauth/device/token', base), {
        method: 'POST', headers: formHeaders,
        body: form({ client_id: CLIENT_ID, device_code: deviceCode, grant_type: DEVICE_GRANT }),
      });
      return { status: answer.status, body: answer.body };
    },

    async refresh(refreshToken) {
      const answer = await send(ca, new URL('oauth/token', base), {
        method: 'POST', headers: formHeaders,
        body: form({ grant_type: 'refresh_token', client_id: CLIENT_ID, refresh_token: refreshToken }),
      });
      return { status: answer.status, body: answer.body };
    },

    close,
  };
}
