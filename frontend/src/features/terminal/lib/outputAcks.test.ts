import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ACK_AT_ONCE_UNITS, ACK_DELAY_MS, createOutputAcks } from './outputAcks';

describe('createOutputAcks', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const echo = 1;
  const piece = 256 * 1024;
  it.each([
    // Keys' echoes and small reads go in one call per batch, after the delay.
    ['small takes, batched', [echo, echo, 100], [], [102]],
    // A flood's piece is told at once, not after a timer that waits behind the next piece.
    ['a large take, at once', [piece], [piece], [piece]],
    [
      'small takes, then one that fills the batch: all at once',
      [100, ACK_AT_ONCE_UNITS - 100],
      [ACK_AT_ONCE_UNITS],
      [ACK_AT_ONCE_UNITS],
    ],
    ['a large take, then a small one after it', [piece, echo], [piece], [piece, echo]],
  ])('%s', (_what, takes, atOnce, all) => {
    const sent: number[] = [];
    const acks = createOutputAcks('term-1', (_id, length) => {
      sent.push(length);
      return Promise.resolve(null);
    });
    for (const t of takes) acks.taken(t);
    expect(sent).toEqual(atOnce);
    vi.advanceTimersByTime(ACK_DELAY_MS);
    expect(sent).toEqual(all);
    // Every unit told once.
    expect(sent.reduce((a, b) => a + b, 0)).toBe(takes.reduce((a, b) => a + b, 0));
    acks.dispose();
  });
});
