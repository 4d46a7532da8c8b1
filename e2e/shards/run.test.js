// The shard runner end to end on two small test files: each runs under a display and a session
// bus of its own, a failing file fails the run and its output is printed, a passing one passes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const runner = path.join(path.dirname(fileURLToPath(import.meta.url)), 'run.js');

// A test file that prints where it runs, then passes or fails as told.
const fixture = (dir, name, pass) => {
  const file = path.join(dir, name);
  fs.writeFileSync(
    file,
    `import { test } from 'node:test';
test('${name}', () => {
  console.log('RAN ${name} ON', process.env.DISPLAY, process.env.DBUS_SESSION_BUS_ADDRESS);
  if (!${pass}) throw new Error('${name} broke as told');
});
`,
  );
  return file;
};

const run = (...files) =>
  spawnSync(process.execPath, [runner, ...files], {
    encoding: 'utf8',
    timeout: 120000,
    env: { ...process.env, MORIV_E2E_SHARDS: '2' },
  });

describe('the shard runner', () => {
  test('a failing file fails the run with its output; each shard has its own display and bus', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-shards-'));
    try {
      const good = fixture(dir, 'shard-selftest-good.test.js', true);
      const bad = fixture(dir, 'shard-selftest-bad.test.js', false);
      const failed = run(good, bad);
      assert.equal(failed.status, 1, failed.stdout + failed.stderr);
      assert.match(failed.stdout, /^ok .*shard-selftest-good\.test\.js$/m);
      assert.match(failed.stdout, /^FAILED .*shard-selftest-bad\.test\.js$/m);
      assert.match(failed.stdout, /===== shard-selftest-bad\.test\.js failed; its output:[^]*broke as told/);
      assert.doesNotMatch(failed.stdout, /===== shard-selftest-good/);

      // The two ran at once on two shards: neither display nor bus is the other's.
      const where = (name) =>
        new RegExp(`RAN ${name} ON (\\S+) (\\S+)`).exec(
          fs.readFileSync(path.join(path.dirname(runner), '../artifacts/logs', name + '.log'), 'utf8'),
        );
      const [, displayA, busA] = where('shard-selftest-good.test.js');
      const [, displayB, busB] = where('shard-selftest-bad.test.js');
      assert.ok(displayA && busA && displayA !== displayB && busA !== busB, [displayA, busA, displayB, busB].join(' '));

      const passed = run(good);
      assert.equal(passed.status, 0, passed.stdout + passed.stderr);
      assert.match(passed.stdout, /1 of 1 files passed/);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
