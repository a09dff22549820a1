// Types of what the native module defines.
//
// Errors. Every failure is an `Error` with a string `code`:
// - a library failure has `code` "GenericFailure" and a `message` made of the marker
//   "__OM_FAIL__" followed at once by a compact JSON object (see `ErrorPayload`);
// - a failure of the add-on itself (an argument of the wrong type, a Node-API call) has as
//   `code` the name of the failing Node-API status, e.g. "StringExpected" or "InvalidArg";
// - `new` on a class throws an `Error` without `code`: objects come only from the factories.
// Factories throw; the Promise of an async member rejects.

/** The JSON object after "__OM_FAIL__" in the message of a library error. */
export interface ErrorPayload {
  /** The error's code, e.g. "INVALID_ORN", "SERVER_ERROR", "WORKSPACE_MISMATCH". */
  type: string;
  message: string;
  /** Present only for the errors that come with a hint. */
  help?: string;
  /** Present only for the two billing failures. */
  url?: string;
  /** Detail entries come first, in key order: `actual` and `expected` of a workspace mismatch. */
  actual?: string;
  expected?: string;
}

/** The token that `getToken()` resolves to. */
export interface Token {
  /** The access token (a JWT). */
  token: string;
  /** The `sub` claim. */
  subject: string;
  /** The 16 characters of the workspace claim. */
  workspaceId: string;
  /** The `iss` claim, a serialised URL. */
  issuer: string;
  /** Service name to endpoint URL; an entry per service the token names. */
  services: { morikeep?: string; secrets?: string };
}

/** Gets workspace access tokens with an access key; caches and refreshes them. */
export declare class AccessKeyStrategy {
  /** Not constructible: use `AccessKeyStrategy.create`. */
  private constructor();
  /**
   * Checks the workspace ORN, then the access key, and builds the strategy (sends nothing).
   * Throws on a malformed ORN or key, or when OM_OTS_HOST is not a usable address.
   */
  static create<T extends typeof AccessKeyStrategy>(
    this: T, workspaceOrn: string, accessKey: string): InstanceType<T>;
  /** A valid token, from the cache or from the token service. */
  getToken(): Promise<Token>;
}
