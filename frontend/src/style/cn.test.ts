import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each([
    ['joins names in order', ['a', 'b'], 'a b'],
    ['skips false, null, undefined and empty values', ['a', false, null, undefined, '', 'b'], 'a b'],
    ['takes lists and condition maps', [['a', 'b'], { c: true, d: false }], 'a b c'],
    ["a caller's inner spacing overrides the primitive's", ['px-4 py-2', 'px-2'], 'py-2 px-2'],
    ['the later of two text colours stays', ['text-m-text', 'text-m-accent'], 'text-m-accent'],
    ['the later background stays, opacity steps included', ['bg-m-accent/20', 'bg-m-bg-raised'], 'bg-m-bg-raised'],
    ['different kinds are all kept', ['p-2', 'text-xs', 'border'], 'p-2 text-xs border'],
  ])('%s', (_name, args, expected) => {
    expect(cn(...(args as Parameters<typeof cn>))).toBe(expected);
  });
});
