'use strict';
// The module: the seven names of the native module (binding.js). Each is assigned by name so
// that Node.js finds the names of this CommonJS module for `import { AccessKeyStrategy } from
// 'trelvo-auth'`; a name the native module does not define is left out.
const native = require('./binding.js');

const defines = (name) => Object.prototype.hasOwnProperty.call(native, name);
if (defines('AccessKeyStrategy')) exports.AccessKeyStrategy = native.AccessKeyStrategy;
if (defines('AutoStrategy')) exports.AutoStrategy = native.AutoStrategy;
if (defines('DeviceCodeResult')) exports.DeviceCodeResult = native.DeviceCodeResult;
if (defines('DeviceSessionStrategy')) exports.DeviceSessionStrategy = native.DeviceSessionStrategy;
if (defines('OidcFederationStrategy')) {
  exports.OidcFederationStrategy = native.OidcFederationStrategy;
}
if (defines('beginDeviceCodeFlow')) exports.beginDeviceCodeFlow = native.beginDeviceCodeFlow;
if (defines('bindClientDevice')) exports.bindClientDevice = native.bindClientDevice;
