// A program that uses every export of trelvo-auth, type-checked (never run) by types.test.mjs
// under strict, nodenext settings. Each @ts-expect-error line is a misuse that must not compile.
import {
  AccessKeyStrategy, AutoStrategy, DeviceCodeResult, DeviceSessionStrategy,
  OidcFederationStrategy, beginDeviceCodeFlow, bindClientDevice,
} from 'trelvo-auth';
import type {
  AutoStrategyOptions, ErrorPayload, ErrorType, LibraryError, PollForTokenResult, Token,
} from 'trelvo-auth';

const ORN = 'orn:eu-west-1.aws:ZVATKW3VHMFG27DY';
const ACCESS_KEY = 'OMAKkey.secret';

export async function accessKey(): Promise<string> {
  const strategy: AccessKeyStrategy = AccessKeyStrategy.create(ORN, ACCESS_KEY);
  const token: Token = await strategy.getToken();
  const { token: jwt, subject, workspaceId, issuer, services } = token;
  const keep: string | undefined = services.morikeep;
  const secrets: string | undefined = services.secrets;
  // @ts-expect-error the token object has no expiry field
  token.expiresAt;
  // @ts-expect-error services names only morikeep and secrets
  services.vault;
  // @ts-expect-error create() returns an AccessKeyStrategy, not any
  strategy.refresh();
  return [jwt, subject, workspaceId, issuer, keep, secrets].join();
}

export function misusedFactories(): void {
  // @ts-expect-error the access key is a string
  AccessKeyStrategy.create(ORN, 42);
  // @ts-expect-error both arguments are required
  AccessKeyStrategy.create(ORN);
  // @ts-expect-error the classes have no public constructor
  new AccessKeyStrategy();
  const create = AccessKeyStrategy.create;
  // @ts-expect-error a factory needs its class as receiver
  create(ORN, ACCESS_KEY);
}

export async function oidc(): Promise<Token[]> {
  const getJwt = async (): Promise<string> => 'identity token';
  let stored: string | undefined;
  const plain = OidcFederationStrategy.create(ORN, getJwt);
  const elsewhere = OidcFederationStrategy.create(ORN, getJwt, 'https://tokens.example.test/');
  const withDefault = OidcFederationStrategy.create(ORN, getJwt, null);
  const kept = OidcFederationStrategy.createWithStore(
    ORN, getJwt, async () => stored, async (token: string) => { stored = token; });
  const keptNull = OidcFederationStrategy.createWithStore(
    ORN, getJwt, async () => null, async () => undefined, 'https://tokens.example.test/');
  // @ts-expect-error getJwt must return a Promise
  OidcFederationStrategy.create(ORN, () => 'identity token');
  // @ts-expect-error getJwt must resolve to a string
  OidcFederationStrategy.create(ORN, async () => 42);
  // @ts-expect-error load resolves to the token's text, not to an object
  OidcFederationStrategy.createWithStore(ORN, getJwt, async () => ({}), async () => {});
  // @ts-expect-error save is given the token's text
  OidcFederationStrategy.createWithStore(ORN, getJwt, async () => null, async (n: number) => {});
  // @ts-expect-error the endpoint is a string
  OidcFederationStrategy.create(ORN, getJwt, 8443);
  return Promise.all([plain, elsewhere, withDefault, kept, keptNull].map((s) => s.getToken()));
}

export async function profileAndAuto(): Promise<Token[]> {
  const session: DeviceSessionStrategy = DeviceSessionStrategy.fromProfile();
  const options: AutoStrategyOptions = { accessKey: ACCESS_KEY, workspaceOrn: ORN };
  const strategies = [
    AutoStrategy.detect(), AutoStrategy.detect(null), AutoStrategy.detect({}),
    AutoStrategy.detect(options), AutoStrategy.detect({ accessKey: undefined }),
  ];
  // @ts-expect-error an options field is a string or absent, never null
  AutoStrategy.detect({ accessKey: null });
  // @ts-expect-error options have no other fields
  AutoStrategy.detect({ region: 'eu-west-1.aws' });
  // @ts-expect-error fromProfile takes no arguments
  DeviceSessionStrategy.fromProfile('/home/me/.ombrel');
  return Promise.all([session, ...strategies].map((s) => s.getToken()));
}

export async function deviceSignIn(): Promise<PollForTokenResult> {
  const flow: DeviceCodeResult = await beginDeviceCodeFlow('eu-west-1.aws', 'client-id');
  const shown: string[] = [flow.userCode, flow.verificationUri, flow.verificationUriComplete];
  const lifetime: number = flow.expiresIn;
  const opened: boolean = flow.openInBrowser();
  // @ts-expect-error the getters are read-only
  flow.userCode = 'ABCD-EFGH';
  // @ts-expect-error both arguments are required
  await beginDeviceCodeFlow('eu-west-1.aws');
  const { expiresAt, expiresIn }: PollForTokenResult = await flow.pollForToken();
  const bound: void = await bindClientDevice();
  // @ts-expect-error bindClientDevice takes no arguments
  await bindClientDevice('workspace');
  void [shown, lifetime, opened, bound];
  return { expiresAt, expiresIn };
}

// What a program does with a failure: read the payload and branch on its type.
export function describe(error: unknown): string {
  const failure = error as LibraryError;
  if (failure.code !== 'GenericFailure' || !failure.message.startsWith('__OM_FAIL__')) {
    return String(error);
  }
  const payload = JSON.parse(failure.message.slice('__OM_FAIL__'.length)) as ErrorPayload;
  const type: ErrorType = payload.type;
  // @ts-expect-error actual is there only for a workspace mismatch
  payload.actual.length;
  // @ts-expect-error no error has this code
  if (payload.type === 'TOKEN_EXPIRED') return 'never';
  switch (payload.type) {
    case 'WORKSPACE_MISMATCH':
      return `${payload.actual} is not ${payload.expected}: ${payload.help}`;
    case 'USAGE_LIMIT_EXCEEDED':
    case 'ORG_NOT_PROVISIONED':
      return `${payload.message} (${payload.url}) ${payload.help}`;
    case 'NOT_AUTHENTICATED':
    case 'INVALID_ORN':
      return `${payload.message}: ${payload.help}`;
    case 'EXPIRED_TOKEN':
      // @ts-expect-error an expired token has no help text
      return payload.help.trim();
    default:
      return `${type}: ${payload.message}${payload.help ? ` (${payload.help})` : ''}`;
  }
}
