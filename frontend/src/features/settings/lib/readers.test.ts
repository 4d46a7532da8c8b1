import { describe, expect, it } from 'vitest';
import { readNumber, readText } from './readers';

describe('text reader', () => {
  it.each([
    [undefined, undefined],
    ['', undefined],
    ['"/bin/zsh"', '/bin/zsh'],
    ['/bin/bash', '/bin/bash'],
    ['42', '42'],
    ['true', 'true'],
    ['""', ''],
    ['"a \\"quoted\\" name"', 'a "quoted" name'],
  ])('%j reads as %j', (raw, expected) => {
    expect(readText(raw)).toBe(expected);
  });
});

describe('number reader', () => {
  it.each([
    [undefined, undefined],
    ['', undefined],
    ['14', 14],
    ['0.5', 0.5],
    ['0', 0],
    ['"12"', NaN],
    ['true', NaN],
    ['12px', 12],
    ['abc', undefined],
    ['0px', undefined],
    ['1e999', Infinity],
  ])('%j reads as %s', (raw, expected) => {
    const value = readNumber(raw);
    if (expected === undefined) expect(value).toBeUndefined();
    else expect(value).toBe(expected);
  });
});
