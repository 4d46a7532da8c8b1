import { describe, expect, it } from 'vitest';
import { folderOf, goTo, orderTools } from './steps';

describe('wizard steps', () => {
  it.each([
    [0, 1, 'right'],
    [1, 2, 'right'],
    [2, 1, 'left'],
    [1, 0, 'left'],
    [1, 1, 'left'],
  ] as const)('from step %i to %i slides %s', (from, to, direction) => {
    expect(goTo({ step: from, direction: 'right' }, to)).toEqual({ step: to, direction });
  });

  it('puts installed tools first, keeping the detection order in each group', () => {
    const tool = (bin: string, installed: boolean) => ({ bin, name: bin, provider: '', version: '', installed });
    const { installed, missing } = orderTools([tool('a', false), tool('b', true), tool('c', false), tool('d', true)]);
    expect(installed.map((t) => t.bin)).toEqual(['b', 'd']);
    expect(missing.map((t) => t.bin)).toEqual(['a', 'c']);
  });

  it.each([
    ['/home/u/app', '/home/u/'],
    ['/app', '/'],
    ['app', 'app'],
    ['/home/u/app/', '/home/u/app/'],
  ])('the folder of %s is %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});
