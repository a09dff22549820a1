'use strict';
// The module as the tests load it: index.js, over the native file that TRELVO_TEST_ADDON names
// when it is set (the sanitizer build of scripts/test), else over the package's own build. The
// package itself reads no variable to choose its native code; the tests put the file they
// want in the module cache in place of binding.js.
const Module = require('node:module');
const path = require('node:path');

const pkg = path.join(__dirname, '..', '..');
const other = process.env.TRELVO_TEST_ADDON;
if (other) {
  const binding = require.resolve(path.join(pkg, 'binding.js'));
  if (!require.cache[binding]) {
    const entry = new Module(binding, module);
    entry.filename = binding;
    entry.exports = require(path.resolve(other));
    entry.loaded = true;
    require.cache[binding] = entry;
  }
}
module.exports = require(path.join(pkg, 'index.js'));
