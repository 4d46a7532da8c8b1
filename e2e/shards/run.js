// Runs the end-to-end files in shards at once, each shard under its own X display (xvfb-run -a),
// its own session bus (dbus-run-session) and, where allowed, its own loopback (unshare --net), so
// screens, clipboards, keyrings and ports are private.
// The shard count follows the machine's processors (MORIV_E2E_SHARDS overrides it); the files are
// taken longest first by table.json's seconds, and the files it names "alone" run last, by
// themselves, so what they measure is not shared with another test. Prints a line per file, then
// every failing file's output, and fails when any file fails.
//
//   node shards/run.js [tests/FILE.test.js ...] [--write-durations]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { holdsOf, runAll, shardCount } from './plan.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const tablePath = path.join(here, 'table.json');
const logDir = path.join(root, 'artifacts', 'logs');

const args = process.argv.slice(2);
const writeDurations = args.includes('--write-durations');
const named = args.filter((a) => !a.startsWith('--'));
const files = (
  named.length > 0
    ? named.map((f) => path.relative(root, path.resolve(f)))
    : fs
        .readdirSync(path.join(root, 'tests'))
        .filter((f) => f.endsWith('.test.js'))
        .map((f) => path.join('tests', f))
).sort();

// Where the system allows it, each shard also gets a network namespace of its own: its loopback is
// its own, so fixed ports (the fakes build's) need no turns, and no other program on the machine
// can take a port a test picked. Elsewhere the files that hold those ports take turns.
const ownLoopback =
  process.env.MORIV_E2E_OWN_LOOPBACK !== '0' &&
  spawnSync('unshare', ['--net', 'sh', '-c', 'ip link set lo up'], { stdio: 'ignore', timeout: 10000 }).status === 0;

const table = JSON.parse(fs.readFileSync(tablePath, 'utf8'));
const known = Object.values(table.seconds);
// A file not in the table yet counts as a middling one.
const guess = known.length > 0 ? known.sort((a, b) => a - b)[Math.floor(known.length / 2)] : 60;
const jobs = files.map((file) => {
  const name = path.basename(file);
  return {
    name,
    file,
    seconds: table.seconds[name] ?? guess,
    holds: ownLoopback ? [] : holdsOf(fs.readFileSync(path.join(root, file), 'utf8')),
    alone: table.alone.includes(name),
  };
});

const shards = Number(process.env.MORIV_E2E_SHARDS) || shardCount(os.availableParallelism());
fs.mkdirSync(logDir, { recursive: true });

// A shard's worker under its own display and bus, started when the shard first gets a file.
const workers = new Map();
function worker(shard) {
  const live = workers.get(shard);
  if (live && live.proc.exitCode === null && live.proc.signalCode === null) return live;
  const command = [
    'dbus-run-session',
    '--',
    'xvfb-run',
    '-a',
    '-s',
    '-screen 0 1600x1000x24',
    process.execPath,
    path.join(here, 'worker.js'),
  ];
  const [program, ...rest] = ownLoopback
    ? ['unshare', '--net', 'sh', '-c', 'ip link set lo up && exec "$@"', 'shard', ...command]
    : command;
  // Started from inside a node test, a file's own `node --test` would report to that test instead.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const proc = spawn(program, rest, { cwd: root, env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  const w = { proc, pending: null, err: '' };
  proc.stderr.on('data', (d) => {
    w.err = (w.err + d).slice(-20000);
  });
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    let answer;
    try {
      answer = JSON.parse(line);
    } catch {
      return;
    }
    const pending = w.pending;
    w.pending = null;
    pending?.resolve(answer);
  });
  proc.once('close', (code, signal) => {
    w.pending?.resolve({ code: null, signal, seconds: 0, shardDied: `the shard ended (${code ?? signal})` });
    w.pending = null;
  });
  proc.stdin.on('error', () => {});
  workers.set(shard, w);
  return w;
}

function closeWorkers() {
  return Promise.all(
    [...workers.values()].map(
      ({ proc }) =>
        new Promise((r) => {
          if (proc.exitCode !== null || proc.signalCode !== null) return r();
          proc.once('close', r);
          proc.stdin.end();
        }),
    ),
  ).then(() => workers.clear());
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    for (const { proc } of workers.values()) {
      try {
        process.kill(-proc.pid, 'SIGTERM');
      } catch {
        /* gone */
      }
    }
    process.exit(1);
  });
}

async function runJob(job, shard) {
  const w = worker(shard);
  const log = path.join(logDir, `${job.name}.log`);
  const answer = await new Promise((resolve) => {
    w.pending = { resolve };
    w.proc.stdin.write(`${JSON.stringify({ file: job.file, log })}\n`);
  });
  const ok = answer.code === 0;
  let out = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
  if (answer.shardDied) out += `\n${answer.shardDied}; its own output:\n${w.err}`;
  console.log(
    `${ok ? 'ok    ' : 'FAILED'} ${String(Math.round(answer.seconds)).padStart(4)} s  shard ${shard}  ${job.name}`,
  );
  return { name: job.name, ok, seconds: answer.seconds, out };
}

const start = Date.now();
console.log(
  `e2e: ${jobs.length} files, ${shards} shards at once, ${ownLoopback ? 'each with its own loopback' : 'sharing the loopback'}`,
);
const results = await runAll(jobs, shards, runJob, closeWorkers);
await closeWorkers();

const failed = results.filter((r) => !r.ok);
for (const r of failed) console.log(`\n===== ${r.name} failed; its output:\n${r.out}`);
console.log(
  `\ne2e: ${results.length - failed.length} of ${results.length} files passed in ${Math.round((Date.now() - start) / 1000)} s` +
    (failed.length > 0 ? `; failed: ${failed.map((r) => r.name).join(', ')}` : ''),
);

if (writeDurations) {
  for (const r of results) if (r.seconds > 0) table.seconds[r.name] = Math.round(r.seconds);
  table.seconds = Object.fromEntries(Object.entries(table.seconds).sort(([a], [b]) => a.localeCompare(b)));
  fs.writeFileSync(tablePath, `${JSON.stringify(table, null, 2)}\n`);
}
process.exit(failed.length > 0 ? 1 : 0);
