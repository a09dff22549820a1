// Puts the native module at build/trelvo_auth.node (the package's install script).
//
// A packed package for Linux x86-64 with glibc carries a prebuilt module (scripts/prebuilt.mjs):
// outside the repository, when it loads here, it is used as it is. Otherwise, or when TRELVO_AUTH_BUILD_FROM_SOURCE=1,
// the module is built with CMake from the C++ project: the repository around this folder, or
// the copy that a packed package carries in cpp/ (scripts/sources.mjs). Before CMake runs, the
// tools and libraries are checked and a miss is reported with the Debian packages to install.
// The CMake build directory is build/cmake in this folder. Nothing is downloaded: node_api.h
// comes from the node-api-headers dependency. TRELVO_CMAKE_ARGS adds configure arguments
// (separated by blanks); CMAKE_BUILD_PARALLEL_LEVEL, when set, gives the number of jobs.
//
// `--prebuilt` (run by `npm pack`) builds the prebuilt module instead, in build/prebuilt and
// without TRELVO_CMAKE_ARGS.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import {
  buildPackages, checkBuildRequirements, requirementsMessage,
} from './build_requirements.mjs';
import { PREBUILT_FILE, usablePrebuilt } from './prebuilt.mjs';
import { PACKAGE_DIR, projectRoot, repositoryRoot } from './sources.mjs';

const fail = (text) => {
  console.error(text);
  process.exit(1);
};
const install = (file, target) => {
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(file, target);
};

const MODULE_FILE = join(PACKAGE_DIR, 'build', 'trelvo_auth.node');
const packing = process.argv[2] === '--prebuilt';

// Inside the repository the module is always built from the sources at hand.
if (!packing && !repositoryRoot() && process.env.TRELVO_AUTH_BUILD_FROM_SOURCE !== '1') {
  const { file, reason } = usablePrebuilt();
  if (file) {
    install(file, MODULE_FILE);
    console.log('trelvo-auth: using the prebuilt module (linux-x64, glibc)');
    process.exit(0);
  }
  if (reason) {
    console.log(`trelvo-auth: the prebuilt module does not load here (${reason}); `
      + 'building from source');
  }
}

const root = projectRoot();
if (!root) {
  fail('trelvo-auth: the package holds no C++ sources (cpp/ is missing). Install it from a '
    + 'tarball made by `npm pack` in languages/typescript/packages/auth of the repository.');
}

let headers;
try {
  headers = createRequire(join(PACKAGE_DIR, 'package.json'))('node-api-headers').include_dir;
} catch {
  fail('trelvo-auth: the node-api-headers package is missing; install trelvo-auth again '
    + 'with its dependencies.');
}

const { missing, generator } = checkBuildRequirements();
const packages = buildPackages(root);
if (missing.length) fail(requirementsMessage(missing, packages));

const buildDir = join(PACKAGE_DIR, 'build', packing ? 'prebuilt' : 'cmake');
const extra = packing ? [] : (process.env.TRELVO_CMAKE_ARGS ?? '').split(' ').filter(Boolean);
const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL
  ? [] : ['-j', String(Math.min(8, availableParallelism()))];
const cmake = (args) => spawnSync('cmake', args, { stdio: 'inherit' }).status === 0;

if (!cmake(['-S', root, '-B', buildDir, '-G', generator, '-DCMAKE_BUILD_TYPE=Release',
  '-DTRELVO_BUILD_TESTS=OFF', '-DTRELVO_BUILD_ADDON=ON', `-DTRELVO_ADDON_SOURCE_DIR=${PACKAGE_DIR}`,
  `-DTRELVO_NODE_API_HEADERS=${headers}`, ...extra])) {
  fail('trelvo-auth: configuring the native build failed (CMake\'s report is above). The '
    + `libraries it looks for come with these Debian 12 packages:\n  sudo apt-get install ${
      packages.join(' ')}`);
}
if (!cmake(['--build', buildDir, '--target', 'trelvo_auth_node', ...jobs])) {
  fail('trelvo-auth: building the native module failed (the compiler\'s report is above).');
}
install(join(buildDir, 'languages/typescript/packages/auth/trelvo_auth.node'),
  packing ? PREBUILT_FILE : MODULE_FILE);
