// The same module from CommonJS TypeScript.
import auth = require('trelvo-auth');

export const strategy: auth.AccessKeyStrategy =
  auth.AccessKeyStrategy.create('orn:eu-west-1.aws:ZVATKW3VHMFG27DY', 'OMAKkey.secret');
export const pending: Promise<auth.Token> = strategy.getToken();
// @ts-expect-error the module defines no default export
export const fallback = auth.default;
