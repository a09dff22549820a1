'use strict';
// The native module, built into build/trelvo_auth.node by the package's install script
// (scripts/build.mjs). A missing file is reported with the way to build it.
const path = require('node:path');

const file = path.join(__dirname, 'build', 'trelvo_auth.node');
try {
  module.exports = require(file);
} catch (error) {
  if (error?.code !== 'MODULE_NOT_FOUND') throw error;
  const missing = new Error(`trelvo-auth: the native module ${file} has not been built. `
    + 'Build it with `npm rebuild trelvo-auth` in the application (or `npm install` in the '
    + 'package folder); the build needs cmake, ninja or make, a C++20 compiler and the '
    + 'libraries that it names when one is missing.', { cause: error });
  missing.code = 'MODULE_NOT_FOUND';
  throw missing;
}
