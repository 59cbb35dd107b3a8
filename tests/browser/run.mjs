// Runs the browser tests (node's test runner over *.test.mjs) inside a
// network namespace of their own with only a loopback interface, so that
// nothing the page or the browser does can leave the machine and parallel
// runs never clash. Without the rights to make one (not root, no `ip`), the
// tests run in place: the test server listens on 127.0.0.1 on a port the
// system picks, and every request off that server is refused by the tests.
//   node run.mjs [--test-name-pattern=...]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const tests = fs.readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort()
  .map((f) => path.join(here, f));
const testArgs = ['--test', '--test-concurrency=1', ...process.argv.slice(2), ...tests];

function ip(...args) {
  return spawnSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// Runs the command to its end; a SIGINT or SIGTERM to this process goes on
// to it, so that the namespace is still removed afterwards.
function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: 'inherit', cwd: here });
    const pass = (signal) => child.kill(signal);
    process.on('SIGINT', pass);
    process.on('SIGTERM', pass);
    child.on('error', (e) => { console.error(e.message); resolve(1); });
    child.on('exit', (code) => resolve(code ?? 1));
  });
}

if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core'))) {
  console.error('tests/browser/node_modules is missing: run scripts/setup (npm ci in tests/browser)');
  process.exit(1);
}

const ns = `corvalite-page-${process.pid}`;
const canNamespace = process.getuid?.() === 0 && ip('netns', 'add', ns).status === 0;
let status;
if (canNamespace) {
  try {
    if (ip('-n', ns, 'link', 'set', 'lo', 'up').status !== 0) throw new Error(`cannot bring up lo in ${ns}`);
    status = await run('ip', ['netns', 'exec', ns, process.execPath, ...testArgs]);
  } finally {
    ip('netns', 'del', ns);
  }
} else {
  console.error('note: no network namespace (needs root and iproute2); running on this host\'s loopback');
  status = await run(process.execPath, testArgs);
}
process.exit(status);
