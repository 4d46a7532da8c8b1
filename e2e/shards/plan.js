// Which end-to-end files may run at the same time, and in what order: the longest first, so the
// shards end together; files that need the same fixed loopback ports one after another; a file
// that measures the machine alone, after all the others.

// The fakes build of the app talks to the fakes at fixed loopback ports (fakes/build.json): on a
// shared loopback, a file that starts that build or serves those ports must not run beside another
// one that does.
export const FAKES_PORTS = 'the fakes build ports';

/** The shared things a test file holds while it runs, read from its source. */
export function holdsOf(source) {
  return /\b(FAKES_BUILD|fakesBinary)\b/.test(source) ? [FAKES_PORTS] : [];
}

/**
 * How many shards run at once on a machine with `cores` processors: one for three. At one for two
 * a quiet 16-core machine was loaded enough for typed keys to repeat and a menu click to come late.
 */
export function shardCount(cores) {
  return Math.max(1, Math.floor(cores / 3));
}

/**
 * Runs every job on at most `shards` shards at once and answers their results. A job is
 * `{ name, seconds, holds: [..], alone }`; `run(job, shard)` runs one on shard `shard` (0 up,
 * or 'alone') and answers its result. The next free shard takes the waiting job that heads the
 * longest remaining chain: its own seconds, or for a job whose holds it shares, the seconds of
 * every waiting job that shares them. `betweenPhases()` runs once the shared phase has ended and
 * before the jobs that run alone, each on its own.
 */
export async function runAll(jobs, shards, run, betweenPhases = async () => {}) {
  const waiting = jobs.filter((j) => !j.alone);
  const held = new Set();
  const free = Array.from({ length: Math.min(shards, Math.max(waiting.length, 1)) }, (_, i) => i).reverse();
  const results = [];

  const chain = (job) =>
    job.holds.length === 0
      ? job.seconds
      : waiting.filter((w) => w.holds.some((h) => job.holds.includes(h))).reduce((s, w) => s + w.seconds, 0);

  await new Promise((done) => {
    let running = 0;
    const next = () => {
      while (free.length > 0) {
        const ready = waiting.filter((j) => !j.holds.some((h) => held.has(h)));
        if (ready.length === 0) break;
        const job = ready.reduce((best, j) => (chain(j) > chain(best) ? j : best));
        waiting.splice(waiting.indexOf(job), 1);
        const shard = free.pop();
        for (const h of job.holds) held.add(h);
        running++;
        Promise.resolve()
          .then(() => run(job, shard))
          .catch((e) => ({ name: job.name, ok: false, seconds: 0, out: String(e?.stack ?? e) }))
          .then((result) => {
            results.push(result);
            for (const h of job.holds) held.delete(h);
            free.push(shard);
            running--;
            next();
          });
      }
      if (running === 0 && waiting.length === 0) done();
    };
    next();
  });

  const alone = jobs.filter((j) => j.alone);
  if (alone.length > 0) await betweenPhases();
  for (const job of alone) {
    try {
      results.push(await run(job, 'alone'));
    } catch (e) {
      results.push({ name: job.name, ok: false, seconds: 0, out: String(e?.stack ?? e) });
    }
  }
  return results;
}
