// A process's resident size, for the tests that bound what a flood leaves in memory.
import fs from 'node:fs';

/** `pid`'s resident size in bytes; null once it is gone. */
export function residentBytes(pid) {
  try {
    const kb = /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
    return kb === undefined ? null : Number(kb) * 1024;
  } catch {
    return null;
  }
}

/**
 * The highest and lowest resident size of `pid`, read every `everyMs` until the returned stop:
 * an idle page swings by tens of MB as its collector runs, so its own high point is the baseline
 * a flood's high point is compared with (one sample could land in a trough), and a flood's peak
 * is not missed between the test's steps.
 */
export function sampleResident(pid, everyMs = 250) {
  let high = residentBytes(pid) ?? 0;
  let low = high;
  const take = () => {
    const now = residentBytes(pid);
    if (now === null) return;
    high = Math.max(high, now);
    low = Math.min(low, now);
  };
  // Never what keeps the test's process alive, should a step fail before it is read.
  const timer = setInterval(take, everyMs).unref();
  return () => {
    clearInterval(timer);
    take();
    return { high, low };
  };
}
