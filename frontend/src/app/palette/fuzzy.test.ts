import { describe, expect, it } from 'vitest';
import { fuzzyScore } from './fuzzy';

describe('fuzzyScore', () => {
  it.each<[string, string, boolean]>([
    ['New terminal ⌘T', 'nt', true],
    ['New terminal ⌘T', 'NEW', true],
    ['New terminal ⌘T', 'nwtrml', true],
    ['New terminal ⌘T', 'aw', false],
    ['New terminal ⌘T', 'new terminalx', false],
    ['Settings ⌘,', '⌘,', true],
    ['Settings ⌘,', 'settings ⌘,', true],
    ['Open project…', 'prj', true],
    ['Close project', 'prj', true],
    ['Close project', 'cpx', false],
    ['Run Claude Code', 'run cc', true],
    ['Mobile', 'Мобайл', false],
    ['', 'a', false],
    ['Anything', '', true],
  ])('%j with %j matches: %s', (text, search, matches) => {
    expect(fuzzyScore(text, search) > 0).toBe(matches);
  });

  it.each<[string, string, string]>([
    // search, better, worse
    ['se', 'Settings ⌘,', 'Close project'],
    ['t', 'Tablet', 'New terminal ⌘T'],
    ['term', 'New terminal ⌘T', 'Stop the remote machine'],
    ['pro', 'Close project', 'Open recent folder'],
    ['sb', 'Show sidebar ⌘B', 'Close sidebar and more'],
    ['open', 'Open project…', 'Reopen closed'],
    ['desk', 'Desktop', 'Dark desktop'],
  ])('for %j, %j ranks above %j', (search, better, worse) => {
    expect(fuzzyScore(better, search)).toBeGreaterThan(fuzzyScore(worse, search));
    expect(fuzzyScore(worse, search)).toBeGreaterThan(0);
  });

  it('finds the best placement, not the first one', () => {
    // Greedy placement takes the "o" and "p" of "Close"/"project" apart; the best is "op" in "Open".
    expect(fuzzyScore('Close Open', 'op')).toBeGreaterThan(fuzzyScore('Close Opxn p', 'op'));
    expect(fuzzyScore('xab ab', 'ab')).toBeGreaterThan(fuzzyScore('xaxb', 'ab'));
  });

  it('stays within (0, 1]', () => {
    expect(fuzzyScore('a', 'a')).toBeLessThanOrEqual(1);
    expect(fuzzyScore('x'.repeat(2000) + 'a', 'a')).toBeGreaterThan(0);
  });
});
