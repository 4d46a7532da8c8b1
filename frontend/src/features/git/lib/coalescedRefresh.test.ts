import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCoalescedRefresh } from './coalescedRefresh';

const DELAY = 100;

/** A read that stays open until the test ends it, counting its starts. */
function gatedRead() {
  const ends: (() => void)[] = [];
  const read = vi.fn(() => new Promise<void>((resolve) => ends.push(resolve)));
  const finish = async () => {
    ends.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
  };
  return { read, finish };
}

type Step = ['schedule' | 'now' | 'cancel' | 'finish'] | ['wait', number];

describe('one shared refresh', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, Step[], number]>([
    ['a request reads once, after the delay', [['schedule'], ['wait', DELAY - 1]], 0],
    ['… and not before', [['schedule'], ['wait', DELAY]], 1],
    [
      'requests within the delay join the first one',
      [['schedule'], ['wait', 50], ['schedule'], ['schedule'], ['wait', 50]],
      1,
    ],
    [
      'a stream of requests is not put off for ever: one read per delay',
      [
        ['schedule'],
        ['wait', 60],
        ['schedule'],
        ['wait', 60],
        ['finish'],
        ['schedule'],
        ['wait', 60],
        ['schedule'],
        ['wait', 60],
      ],
      2,
    ],
    ['an immediate read takes the place of a waiting one', [['schedule'], ['now'], ['finish'], ['wait', DELAY * 3]], 1],
    [
      'a request during a read asks for one more, after the delay',
      [['now'], ['schedule'], ['schedule'], ['finish'], ['wait', DELAY]],
      2,
    ],
    ['… never two reads at once', [['now'], ['schedule'], ['wait', DELAY * 5]], 1],
    ['an immediate request during a read follows it at once', [['now'], ['now'], ['now'], ['finish']], 2],
    ['a cancelled request reads nothing', [['schedule'], ['cancel'], ['wait', DELAY * 3]], 0],
    [
      'a cancel during a read drops the read asked after it',
      [['now'], ['schedule'], ['cancel'], ['finish'], ['wait', DELAY * 3]],
      1,
    ],
  ])('%s', async (_name, steps, reads) => {
    const { read, finish } = gatedRead();
    const refresh = createCoalescedRefresh(read, DELAY);
    for (const step of steps) {
      if (step[0] === 'wait') await vi.advanceTimersByTimeAsync(step[1]);
      else if (step[0] === 'finish') await finish();
      else refresh[step[0]]();
    }
    expect(read).toHaveBeenCalledTimes(reads);
  });

  it('goes on after a read that fails or throws', async () => {
    let calls = 0;
    const refresh = createCoalescedRefresh(() => {
      calls += 1;
      if (calls === 1) throw new Error('at once');
      return Promise.reject(new Error('later'));
    }, DELAY);
    refresh.now();
    await vi.advanceTimersByTimeAsync(0);
    refresh.schedule();
    await vi.advanceTimersByTimeAsync(DELAY);
    refresh.now();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(3);
  });
});
