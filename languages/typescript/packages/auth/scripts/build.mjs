// Builds trelvo_auth.node with CMake (run by `npm install`) and copies it to build/.
//
// The CMake build directory is <repository>/build/addon-release; TRELVO_CMAKE_ARGS adds
// configure arguments (space-separated). No headers are downloaded: node_api.h comes from the
// node-api-headers devDependency.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pkg = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const root = resolve(pkg, '../../../..');
const buildDir = join(root, 'build', 'addon-release');
const extra = (process.env.TRELVO_CMAKE_ARGS ?? '').split(' ').filter(Boolean);
const jobs = String(Math.min(8, availableParallelism()));

const run = (args) => execFileSync('cmake', args, { stdio: 'inherit' });
run(['-S', root, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
  '-DTRELVO_BUILD_TESTS=OFF', '-DTRELVO_BUILD_ADDON=ON', ...extra]);
run(['--build', buildDir, '--target', 'trelvo_auth_node', '-j', jobs]);

mkdirSync(join(pkg, 'build'), { recursive: true });
copyFileSync(join(buildDir, 'languages/typescript/packages/auth/trelvo_auth.node'),
  join(pkg, 'build', 'trelvo_auth.node'));
