// What building the native module needs, checked before CMake runs: cmake, ninja or make, C and
// C++20 compilers, pkg-config and the libraries. Each miss is named in words; the message
// that reports them names the Debian packages of <project>/cmake/build-packages.txt, the list
// that scripts/setup of the repository installs.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, readFileSync } from 'node:fs';
import { delimiter, isAbsolute, join } from 'node:path';

const MIN_CMAKE = [3, 25];

// The first executable file called `name` in the folders of PATH (or `name` itself when it is a
// path), else null.
export function findTool(name, env = process.env) {
  const candidates = name.includes('/') ? [name]
    : (env.PATH ?? '').split(delimiter).filter(isAbsolute).map((dir) => join(dir, name));
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch { /* next folder */ }
  }
  return null;
}

// Runs a found tool; true when it exits with status 0. Never throws.
function succeeds(file, args, { input, env } = {}) {
  const result = spawnSync(file, args, { input, env, stdio: ['pipe', 'ignore', 'ignore'] });
  return !result.error && result.status === 0;
}

// The compiler named by the variable (CMake reads CC and CXX the same way: the first word is the
// program), else the first of the usual names that is on PATH.
function compiler(variable, names, env) {
  const named = env[variable]?.trim().split(/\s+/)[0];
  return named ? findTool(named, env) : names.map((n) => findTool(n, env)).find(Boolean) ?? null;
}

const CXX20_PROBE = `#include <coroutine>
#if __cplusplus < 202002L
#error not C++20
#endif
`;
const BOOST_PROBE = `#include <boost/version.hpp>
#if BOOST_VERSION < 108100
#error Boost older than 1.81
#endif
`;
const EXPECTED_PROBE = '#include <tl/expected.hpp>\n';

function cmakeIsRecent(cmake, env) {
  const result = spawnSync(cmake, ['--version'], { env, encoding: 'utf8' });
  const version = /cmake version (\d+)\.(\d+)/.exec(result.stdout ?? '');
  if (!version) return false;
  const [major, minor] = [Number(version[1]), Number(version[2])];
  return major > MIN_CMAKE[0] || (major === MIN_CMAKE[0] && minor >= MIN_CMAKE[1]);
}

// { missing: [text of each miss], generator: the CMake generator to use }.
export function checkBuildRequirements(env = process.env) {
  const missing = [];
  const cmake = findTool('cmake', env);
  if (!cmake) missing.push('cmake (3.25 or later)');
  else if (!cmakeIsRecent(cmake, env)) missing.push(`cmake 3.25 or later (${cmake} is older)`);

  let generator = null;
  if (findTool('ninja', env)) generator = 'Ninja';
  else if (findTool('make', env)) generator = 'Unix Makefiles';
  else missing.push('ninja (or make)');

  if (!compiler('CC', ['cc', 'gcc', 'clang'], env)) missing.push('a C compiler (cc)');
  const cxx = compiler('CXX', ['c++', 'g++', 'clang++'], env);
  const compiles = (source) =>
    succeeds(cxx, ['-std=c++20', '-fsyntax-only', '-x', 'c++', '-'], { input: source, env });
  if (!cxx) {
    missing.push('a C++20 compiler (c++)');
  } else if (!compiles(CXX20_PROBE)) {
    missing.push(`a C++20 compiler (${cxx} does not compile C++20 with coroutines)`);
  } else {
    if (!compiles(BOOST_PROBE)) missing.push('the Boost 1.81 headers (boost/version.hpp)');
    if (!compiles(EXPECTED_PROBE)) missing.push('the tl::expected header (tl/expected.hpp)');
  }

  const pkgConfig = findTool('pkg-config', env);
  if (!pkgConfig) {
    missing.push('pkg-config (it finds libcurl, OpenSSL and ICU)');
  } else {
    const modules = [
      [['--exists', 'libcurl'], 'libcurl (pkg-config module libcurl)'],
      [['--atleast-version=3', 'openssl'], 'OpenSSL 3 (pkg-config module openssl)'],
      [['--exists', 'icu-uc'], 'ICU (pkg-config module icu-uc)'],
    ];
    for (const [args, what] of modules) {
      if (!succeeds(pkgConfig, args, { env })) missing.push(what);
    }
  }
  return { missing, generator };
}

// The Debian packages of the build, from the project's list.
export function buildPackages(projectRoot) {
  return readFileSync(join(projectRoot, 'cmake', 'build-packages.txt'), 'utf8').split('\n')
    .map((line) => line.trim()).filter((line) => line && !line.startsWith('#'));
}

// The text that reports the misses: what is missing, then the packages that provide it all.
export function requirementsMessage(missing, packages) {
  return [
    'trelvo-auth: cannot build the native module; missing:',
    ...missing.map((what) => `  - ${what}`),
    'On Debian 12 these packages provide everything the build needs:',
    `  sudo apt-get install ${packages.join(' ')}`,
    'then build the module again with `npm rebuild trelvo-auth`.',
  ].join('\n');
}
