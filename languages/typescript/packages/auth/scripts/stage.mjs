// Before `npm pack` (prepack): copies the C++ project that the add-on is built from into cpp/,
// so that the tarball builds on its own, and builds the prebuilt module into prebuilds/ when
// packing on the platform it is made for. `--clean` (postpack) removes both again.
//
// Outside the repository (a package unpacked from a tarball) cpp/ is the only copy of the
// sources: packing it again keeps it and prebuilds/ as they are.
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { PREBUILT_FILE, prebuiltPlatform } from './prebuilt.mjs';
import { PACKAGE_DIR, PROJECT_ENTRIES, STAGED_DIR, repositoryRoot } from './sources.mjs';

const PREBUILDS_DIR = join(PACKAGE_DIR, 'prebuilds');

const root = repositoryRoot();
if (!root) {
  if (existsSync(STAGED_DIR)) process.exit(0);
  console.error('trelvo-auth: the package is packed from the repository '
    + '(languages/typescript/packages/auth), or from a package that holds cpp/');
  process.exit(1);
}
rmSync(STAGED_DIR, { recursive: true, force: true });
rmSync(PREBUILDS_DIR, { recursive: true, force: true });
if (process.argv[2] !== '--clean') {
  for (const entry of PROJECT_ENTRIES) {
    cpSync(join(root, entry), join(STAGED_DIR, entry), { recursive: true });
  }
  if (prebuiltPlatform()) {
    const build = spawnSync(process.execPath, [join(PACKAGE_DIR, 'scripts', 'build.mjs'),
      '--prebuilt'], { stdio: 'inherit' });
    if (build.status !== 0 || !existsSync(PREBUILT_FILE)) {
      console.error('trelvo-auth: building the prebuilt module failed');
      process.exit(1);
    }
  } else {
    console.log(`trelvo-auth: no prebuilt module for ${process.platform}-${process.arch}; `
      + 'the package builds from source when it is installed');
  }
}
