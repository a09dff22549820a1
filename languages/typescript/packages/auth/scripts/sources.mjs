// Where the C++ project that the add-on is built from lies.
//
// Inside the repository it is the repository itself. A packed package (npm pack) carries a copy
// in its folder cpp/: the root CMake files, cmake/ and the library's CMake file and sources,
// staged by scripts/stage.mjs before packing.
import { existsSync, realpathSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PACKAGE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const STAGED_DIR = join(PACKAGE_DIR, 'cpp');

// Path of the add-on inside the repository.
const ADDON_IN_REPOSITORY = 'languages/typescript/packages/auth';

// What the build takes from the C++ project, relative to its root.
export const PROJECT_ENTRIES = [
  'CMakeLists.txt', 'cmake', 'packages/trelvo-auth/CMakeLists.txt', 'packages/trelvo-auth/src',
];

// The repository root when this package folder is the repository's add-on, else null. A folder
// four levels up that merely holds a CMakeLists.txt (an application's own tree) does not count.
export function repositoryRoot() {
  const root = resolve(PACKAGE_DIR, '../../../..');
  const addon = join(root, ADDON_IN_REPOSITORY);
  if (!existsSync(join(root, 'packages/trelvo-auth/src')) || !existsSync(addon)) return null;
  return realpathSync(addon) === realpathSync(PACKAGE_DIR) ? root : null;
}

// The root of the C++ project to configure: the repository, else the staged copy, else null.
export function projectRoot() {
  const root = repositoryRoot();
  if (root) return root;
  return PROJECT_ENTRIES.every((entry) => existsSync(join(STAGED_DIR, entry))) ? STAGED_DIR : null;
}
