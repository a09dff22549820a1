// The prebuilt module that a packed package carries for Linux on x86-64 with glibc, built by
// `npm pack` (scripts/stage.mjs). The install script copies it into place when it loads in
// this Node.js on this machine, and builds from source otherwise.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PACKAGE_DIR } from './sources.mjs';

export const PREBUILT_FILE = join(PACKAGE_DIR, 'prebuilds', 'linux-x64-glibc', 'trelvo_auth.node');

// True on the platform the prebuilt module is made for.
export function prebuiltPlatform() {
  return process.platform === 'linux' && process.arch === 'x64'
    && Boolean(process.report?.getReport().header.glibcVersionRuntime);
}

// The shared libraries that the module opens on first use rather than at load (libcurl, ICU),
// by the names written in it.
function libraryNames(file) {
  const text = readFileSync(file).toString('latin1');
  return [...new Set(text.match(/lib(?:curl|icuuc)\.so\.\d+/g) ?? [])];
}

// Whether `file` loads in a child Node.js process, together with the libraries it opens later:
// { loads, reason } where reason is the loader's first line of complaint when it does not. A
// library that exists but is no Node.js module fails to "self-register", which counts as found.
export function moduleLoads(file) {
  const probe = `require(${JSON.stringify(file)});
    for (const name of ${JSON.stringify(libraryNames(file))}) {
      try { process.dlopen({ exports: {} }, name); } catch (error) {
        if (!/self-register/.test(error.message)) throw new Error(error.message);
      }
    }`;
  const result = spawnSync(process.execPath, ['-e', probe],
    { encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'ignore', 'pipe'] });
  if (result.status === 0) return { loads: true, reason: '' };
  const reason = (result.stderr ?? '').split('\n').find((line) => /^\w*Error/.test(line))
    ?? result.error?.message ?? `exit status ${result.status}`;
  return { loads: false, reason: reason.trim() };
}

// The prebuilt module when this package has one that fits and loads here, else null and the
// reason (null when the package has none for this platform).
export function usablePrebuilt() {
  if (!existsSync(PREBUILT_FILE) || !prebuiltPlatform()) return { file: null, reason: null };
  const { loads, reason } = moduleLoads(PREBUILT_FILE);
  return loads ? { file: PREBUILT_FILE, reason: null } : { file: null, reason };
}
