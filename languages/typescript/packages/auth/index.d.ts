// Types of what the module defines: four strategies, the pending device sign-in and two
// functions.
//
// Errors. Every failure is an `Error` with a string `code`:
// - a library failure has `code` "GenericFailure" and a `message` made of the marker
//   "__OM_FAIL__" followed at once by a compact JSON object, an `ErrorPayload`: parse the text
//   after the marker and branch on its `type` (`LibraryError` describes such an `Error`);
// - a failure of the add-on itself (an argument of the wrong type, a Node-API call) has as
//   `code` the name of the failing Node-API status, e.g. "StringExpected", "FunctionExpected"
//   or "InvalidArg";
// - `new` on a class throws an `Error` without `code`: objects come only from the factories.
// Factories throw; the Promise of an async member rejects.

/** The text at the start of the message of every library error. */
export type FailureMarker = '__OM_FAIL__';

/** A library error as thrown by a factory or as the reason of a rejected Promise. */
export interface LibraryError extends Error {
  code: 'GenericFailure';
  /** "__OM_FAIL__" followed by the JSON text of an `ErrorPayload`. */
  message: `${FailureMarker}${string}`;
}

/** Codes of the errors that carry no help text. */
export type PlainErrorType =
  | 'REQUEST_ERROR'
  | 'ACCESS_DENIED'
  | 'INVALID_GRANT'
  | 'INVALID_CLIENT'
  | 'INVALID_URL'
  | 'INVALID_WORKSPACE_ID'
  | 'EXPIRED_TOKEN'
  | 'INVALID_TOKEN'
  | 'SERVER_ERROR'
  | 'ALREADY_CONSUMED'
  | 'INTERNAL_ERROR'
  | 'CUSTOM'
  | 'STORE_ERROR';

/** Codes of the errors that carry a help text and nothing more. */
export type HelpErrorType =
  | 'INVALID_REGION'
  | 'INVALID_ORN'
  | 'MISSING_WORKSPACE_ORN'
  | 'NOT_AUTHENTICATED'
  | 'INVALID_ACCESS_KEY';

/** Codes of the two billing failures: a help text and the address of a web page. */
export type BillingErrorType = 'USAGE_LIMIT_EXCEEDED' | 'ORG_NOT_PROVISIONED';

/** Every code a library error can have: the `type` of its payload. */
export type ErrorType = PlainErrorType | HelpErrorType | 'WORKSPACE_MISMATCH' | BillingErrorType;

/** An error without help text, e.g. `{"type":"EXPIRED_TOKEN","message":"Token expired"}`. */
export interface PlainErrorPayload {
  type: PlainErrorType;
  /** The error's display message. */
  message: string;
  help?: undefined;
  url?: undefined;
  actual?: undefined;
  expected?: undefined;
}

/** An error that comes with a hint on what to do. */
export interface HelpErrorPayload {
  type: HelpErrorType;
  message: string;
  /** What to do about it. */
  help: string;
  url?: undefined;
  actual?: undefined;
  expected?: undefined;
}

/** The token names another workspace than the one the strategy was made for. */
export interface WorkspaceMismatchPayload {
  /** The token's workspace (16 characters). */
  actual: string;
  /** The configured workspace (16 characters). */
  expected: string;
  type: 'WORKSPACE_MISMATCH';
  message: string;
  help: string;
  url?: undefined;
}

/** The workspace is over its usage limit, or its organisation is not provisioned. */
export interface BillingErrorPayload {
  type: BillingErrorType;
  message: string;
  help: string;
  /** The billing page (`USAGE_LIMIT_EXCEEDED`) or the support page (`ORG_NOT_PROVISIONED`). */
  url: string;
  actual?: undefined;
  expected?: undefined;
}

/** The JSON object after "__OM_FAIL__" in the message of a library error; `type` tells which. */
export type ErrorPayload =
  | PlainErrorPayload
  | HelpErrorPayload
  | WorkspaceMismatchPayload
  | BillingErrorPayload;

/** Endpoints of the services that a token names, by service. */
export interface TokenServices {
  /** The key management service. */
  morikeep?: string;
  /** The secrets service. */
  secrets?: string;
}

/** The token that `getToken()` resolves to. */
export interface Token {
  /** The access token (a JWT); a credential. */
  token: string;
  /** The `sub` claim. */
  subject: string;
  /** The 16 characters of the workspace claim. */
  workspaceId: string;
  /** The `iss` claim, a serialised URL. */
  issuer: string;
  /** An entry per service the token names; empty when it names none. */
  services: TokenServices;
}

/** Supplies a fresh identity token (a JWT) for each refresh; must return a Promise. */
export type GetJwt = () => Promise<string>;
/** Reads the token that `save` was given last: its text, or null or undefined for none. */
export type LoadToken = () => Promise<string | null | undefined>;
/** Keeps the token's JSON text for a later `load`; resolves to undefined. */
export type SaveToken = (token: string) => Promise<void>;

/** Options of `AutoStrategy.detect`; a field that is absent or undefined is not given. */
export interface AutoStrategyOptions {
  /** An access key, `OMAK<key-id>.<secret>`; else OM_CLIENT_ACCESS_KEY. */
  accessKey?: string | undefined;
  /** A workspace ORN, `orn:<region>.aws:<workspace-id>`; else OM_WORKSPACE_ORN. */
  workspaceOrn?: string | undefined;
}

/** What `DeviceCodeResult.pollForToken()` resolves to once the person has signed in. */
export interface PollForTokenResult {
  /** Expiry of the stored access token, in Unix seconds. */
  expiresAt: number;
  /** Seconds from now until then, 0 when already past. */
  expiresIn: number;
}

/** Gets workspace access tokens with an access key; caches and refreshes them. */
export declare class AccessKeyStrategy {
  #private;
  /** Not constructible: use `AccessKeyStrategy.create`. */
  private constructor();
  /**
   * Checks the workspace ORN, then the access key, and builds the strategy (sends nothing).
   * Throws on a malformed ORN or key, or when OM_OTS_HOST is not a usable address.
   */
  static create(
    this: typeof AccessKeyStrategy, workspaceOrn: string, accessKey: string): AccessKeyStrategy;
  /** A valid token, from the cache or from the token service. */
  getToken(): Promise<Token>;
}

/** Exchanges identity tokens from `getJwt` for workspace access tokens. */
export declare class OidcFederationStrategy {
  #private;
  /** Not constructible: use `create` or `createWithStore`. */
  private constructor();
  /**
   * Builds the strategy; `getJwt` is called for every refresh. `endpoint` is the token
   * service's address (absent, null or "" for the default). Throws on a malformed ORN or
   * address.
   */
  static create(
    this: typeof OidcFederationStrategy, workspaceOrn: string, getJwt: GetJwt,
    endpoint?: string | null): OidcFederationStrategy;
  /** As `create`, and keeps the token outside the process through `load` and `save`. */
  static createWithStore(
    this: typeof OidcFederationStrategy, workspaceOrn: string, getJwt: GetJwt,
    load: LoadToken, save: SaveToken, endpoint?: string | null): OidcFederationStrategy;
  /** A valid token, from the cache, the store or the token service. */
  getToken(): Promise<Token>;
}

/** Uses the session a person signed in with on this machine, and refreshes it. */
export declare class DeviceSessionStrategy {
  #private;
  /** Not constructible: use `DeviceSessionStrategy.fromProfile`. */
  private constructor();
  /**
   * Reads the session of the current workspace from the configuration directory
   * (OM_CONFIG_PATH, else ~/.ombrel). Throws when there is none.
   */
  static fromProfile(this: typeof DeviceSessionStrategy): DeviceSessionStrategy;
  /** A valid token, from the cache or refreshed with the stored session. */
  getToken(): Promise<Token>;
}

/** The access-key strategy when an access key is configured, else the device session. */
export declare class AutoStrategy {
  #private;
  /** Not constructible: use `AutoStrategy.detect`. */
  private constructor();
  /**
   * Chooses the strategy from the options, the environment and the profile. Throws when an
   * access key has no workspace ORN, or when there is neither a key nor a session.
   */
  static detect(this: typeof AutoStrategy, options?: AutoStrategyOptions | null): AutoStrategy;
  /** A valid token from the chosen strategy. */
  getToken(): Promise<Token>;
}

/** A started device sign-in: what to show the person, and the wait for their approval. */
export declare class DeviceCodeResult {
  #private;
  /** Not constructible: `beginDeviceCodeFlow` resolves to one. */
  private constructor();
  /** The code the person enters. */
  get userCode(): string;
  /** The address where the person enters the code. */
  get verificationUri(): string;
  /** The address that already carries the code. */
  get verificationUriComplete(): string;
  /** The device code's lifetime in seconds, as the service gave it (it does not count down). */
  get expiresIn(): number;
  /** Opens `verificationUriComplete` in the default browser; false when that failed. */
  openInBrowser(): boolean;
  /**
   * Waits until the person has approved, stores the session and makes its workspace the
   * current one. Once per result: a second call rejects with ALREADY_CONSUMED.
   */
  pollForToken(): Promise<PollForTokenResult>;
}

/** Registers this device with the key management service of the current workspace. */
export declare function bindClientDevice(): Promise<void>;

/**
 * Starts a device sign-in. `region` is written with its provider, e.g. "eu-west-1.aws"; an
 * unknown one rejects with INVALID_REGION. Throws when an argument is not a string.
 */
export declare function beginDeviceCodeFlow(
  region: string, clientId: string): Promise<DeviceCodeResult>;
