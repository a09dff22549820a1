// Copies the C++ project that the add-on is built from into cpp/ before `npm pack` (prepack),
// so that the tarball builds on its own; `--clean` removes the copy again (postpack).
//
// Outside the repository (a package unpacked from a tarball) cpp/ is the only copy of the
// sources: packing it again keeps it as it is.
import { cpSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { PROJECT_ENTRIES, STAGED_DIR, repositoryRoot } from './sources.mjs';

const root = repositoryRoot();
if (!root) {
  if (existsSync(STAGED_DIR)) process.exit(0);
  console.error('trelvo-auth: the package is packed from the repository '
    + '(languages/typescript/packages/auth), or from a package that holds cpp/');
  process.exit(1);
}
rmSync(STAGED_DIR, { recursive: true, force: true });
if (process.argv[2] !== '--clean') {
  for (const entry of PROJECT_ENTRIES) {
    cpSync(join(root, entry), join(STAGED_DIR, entry), { recursive: true });
  }
}
