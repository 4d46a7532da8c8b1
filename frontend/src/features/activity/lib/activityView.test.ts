import { describe, expect, it } from 'vitest';
import { changesSinceOpening, formatAge, overflowLine } from './activityView';

describe('activity texts', () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [0, '0s'],
    [59_999, '59s'],
    [60_000, '1m'],
    [3_599_999, '59m'],
    [3_600_000, '1h'],
    [2 * 24 * 3_600_000, '48h'],
  ])('an entry %i ms old is %s', (ago, text) => {
    expect(formatAge(now - ago, now)).toBe(text);
  });

  it.each([
    [0, null],
    [20, null],
    [21, '+1...'],
    [25, '+5...'],
  ])('%i changed files end with %s', (total, line) => {
    expect(overflowLine(total)).toBe(line);
  });

  it('compares file texts only, keeping the order', () => {
    const changed = [
      { file: 'a.ts', status: ' M', kind: 'modified' },
      { file: 'new.ts', status: '??', kind: 'untracked' },
      { file: 'b.ts', status: 'A ', kind: 'added' },
    ];
    // a.ts was changed at opening and changed in another way since: still not listed.
    expect(changesSinceOpening(changed, ['a.ts', 'gone.ts']).map((f) => f.file)).toEqual(['new.ts', 'b.ts']);
    expect(changesSinceOpening(undefined, [])).toEqual([]);
  });
});
