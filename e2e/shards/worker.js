// One shard: started by run.js under its own X display and session bus, it runs the test files it
// is sent on stdin (a JSON line `{ file, log }` each), one after another, each file's output into
// its log, and answers a JSON line `{ file, code, signal, seconds }` on stdout as each one ends.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';

// A file that hangs past every test's own timeout is ended, so the suite always ends.
const FILE_LIMIT_MS = 10 * 60 * 1000;

let current = null;

function runFile({ file, log }) {
  return new Promise((resolve) => {
    const out = fs.openSync(log, 'w');
    const start = Date.now();
    // Its own process group, so an ended file takes the app and driver it started along.
    const child = spawn(process.execPath, ['--test', '--test-concurrency=1', '--test-reporter=tap', file], {
      stdio: ['ignore', out, out],
      detached: true,
    });
    fs.closeSync(out);
    current = child;
    const timer = setTimeout(() => {
      fs.appendFileSync(log, `\nshard: ${file} ran past ${FILE_LIMIT_MS / 1000} s and was ended\n`);
      stop(child);
    }, FILE_LIMIT_MS);
    const finish = (code, signal) => {
      clearTimeout(timer);
      current = null;
      resolve({ file, code, signal, seconds: (Date.now() - start) / 1000 });
    };
    child.once('error', (e) => {
      fs.appendFileSync(log, `\nshard: could not start ${file}: ${e.message}\n`);
      finish(null, null);
    });
    child.once('exit', finish);
  });
}

function stop(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* already gone */
  }
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    if (current) stop(current);
    process.exit(1);
  });
}

// One file at a time: the next line waits until the last one's answer is out.
let queue = Promise.resolve();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  const job = JSON.parse(line);
  queue = queue.then(async () => process.stdout.write(`${JSON.stringify(await runFile(job))}\n`));
});
