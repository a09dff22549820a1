'use strict';
// Loads the native module built by `npm install` (build/trelvo_auth.node). TRELVO_AUTH_ADDON
// names another build of it (the sanitizer build of the tests).
const path = require('node:path');

const file = process.env.TRELVO_AUTH_ADDON || path.join(__dirname, 'build', 'trelvo_auth.node');
module.exports = require(file);
