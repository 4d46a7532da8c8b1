// The shard plan against the real test files and a recorded run: files that share the fakes'
// fixed ports never overlap, a file that runs alone has nothing beside it, no more run at once
// than there are shards, and the longest chains go first.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { FAKES_PORTS, holdsOf, runAll, shardCount } from './plan.js';

const tests = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tests');

// Runs the plan with each job taking `seconds` milliseconds, and records what ran when.
async function record(jobs, shards) {
  const spans = [];
  let alonePhase = null;
  await runAll(
    jobs,
    shards,
    async (job, shard) => {
      const span = { name: job.name, shard, from: performance.now() };
      await new Promise((r) => setTimeout(r, job.seconds));
      span.to = performance.now();
      spans.push(span);
      return { name: job.name, ok: true, seconds: job.seconds };
    },
    async () => {
      alonePhase = performance.now();
    },
  );
  return { spans, alonePhase };
}

const overlap = (a, b) => a.from < b.to && b.from < a.to;
const job = (name, seconds, { holds = [], alone = false } = {}) => ({ name, seconds, holds, alone });

describe('the e2e shard plan', () => {
  test('every test file that starts the fakes build or serves its ports holds them', () => {
    const holding = fs
      .readdirSync(tests)
      .filter((f) => f.endsWith('.test.js'))
      .filter((f) => holdsOf(fs.readFileSync(path.join(tests, f), 'utf8')).includes(FAKES_PORTS));
    // The fakes build reaches its fakes at fixed ports: any file naming either must be here.
    for (const f of fs.readdirSync(tests).filter((f) => f.endsWith('.test.js'))) {
      const source = fs.readFileSync(path.join(tests, f), 'utf8');
      if (/fakesBinary|FAKES_BUILD|moriv-fakes/.test(source)) assert.ok(holding.includes(f), f);
    }
    assert.ok(holding.length >= 2, `files holding the fakes ports: ${holding}`);
    assert.deepEqual(holdsOf("import { launch } from '../lib/app.js';\nawait launch(home);"), []);
  });

  test('shared holds never overlap, the alone file runs by itself, at most N at once', async () => {
    const jobs = [
      job('load', 30, { alone: true }),
      job('a', 60),
      job('b', 40),
      job('x', 30),
      job('fakes1', 25, { holds: [FAKES_PORTS] }),
      job('fakes2', 25, { holds: [FAKES_PORTS] }),
      job('fakes3', 25, { holds: [FAKES_PORTS] }),
      job('c', 10),
      job('d', 10),
      job('e', 5),
    ];
    const { spans, alonePhase } = await record(jobs, 3);
    assert.deepEqual(spans.map((s) => s.name).sort(), jobs.map((j) => j.name).sort());

    const fakes = spans.filter((s) => s.name.startsWith('fakes'));
    for (const a of fakes) for (const b of fakes) if (a !== b) assert.ok(!overlap(a, b), `${a.name} beside ${b.name}`);

    const load = spans.find((s) => s.name === 'load');
    assert.equal(load.shard, 'alone');
    for (const s of spans) if (s !== load) assert.ok(!overlap(s, load) && s.to <= alonePhase, `${s.name} beside load`);

    // At each start: how many run, and none twice on one shard.
    for (const s of spans) {
      const now = spans.filter((o) => o.from <= s.from && s.from < o.to);
      assert.ok(now.length <= 3, `${now.length} at once as ${s.name} started`);
      assert.equal(new Set(now.map((o) => o.shard)).size, now.length, `a shard ran two at once as ${s.name} started`);
    }

    // The fakes files' chain (75) outweighs x (30) though each of them is shorter: it starts first.
    const started = [...spans]
      .sort((p, q) => p.from - q.from)
      .slice(0, 3)
      .map((s) => s.name);
    assert.deepEqual(started.sort(), ['a', 'b', 'fakes1'], `first three: ${started}`);
  });

  test('one shard runs the files one after another, longest first', async () => {
    const { spans } = await record([job('short', 2), job('long', 8), job('middle', 5)], 1);
    assert.deepEqual(
      [...spans].sort((x, y) => x.from - y.from).map((s) => s.name),
      ['long', 'middle', 'short'],
    );
  });

  test('the shard count follows the processors, one shard at the least', () => {
    assert.deepEqual([1, 2, 3, 4, 6, 16].map(shardCount), [1, 1, 1, 1, 2, 5]);
  });
});
