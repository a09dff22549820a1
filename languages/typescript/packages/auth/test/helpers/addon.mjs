// Loading the add-on from tests, reading its error payloads, and running node children.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// index.js as the tests load it (addon_entry.cjs: TRELVO_TEST_ADDON may name another build).
export const INDEX = fileURLToPath(new URL('./addon_entry.cjs', import.meta.url));
export const loadAddon = () => createRequire(import.meta.url)(INDEX);

export const MARKER = '__OM_FAIL__';

// The payload object of a library error, after checking its code and marker.
export function payloadOf(error) {
  if (error?.code !== 'GenericFailure' || !error.message.startsWith(MARKER)) {
    throw new Error(`not a library error: ${error?.code} ${error?.message}`);
  }
  return JSON.parse(error.message.slice(MARKER.length));
}

// Runs an ES module script in a fresh node process with extra environment variables (and node
// options such as --expose-gc); resolves with its exit code, output and wall time, or rejects
// after timeoutMs (the child is killed).
export function runNode(source, { env = {}, timeoutMs = 20000, nodeArgs = [] } = {}) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(process.execPath, [...nodeArgs, '--input-type=module', '-e', source], {
      env: { ...process.env, ...env, TRELVO_TEST_INDEX: INDEX },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`child timed out after ${timeoutMs} ms\n${stdout}\n${stderr}`));
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      resolve({ code, signal, stdout, stderr, ms });
    });
  });
}

// The prelude of a child script: `addon` is the module.
export const CHILD_PRELUDE = `
import { createRequire } from 'node:module';
const addon = createRequire(import.meta.url)(process.env.TRELVO_TEST_INDEX);
`;

// The number of threads of this process (Linux).
export async function threadCount() {
  const { readdirSync } = await import('node:fs');
  return readdirSync('/proc/self/task').length;
}
