import { describe, expect, it } from 'vitest';
import { createOrderedInput } from './orderedInput';

// A write whose answers the test gives, one at a time, in any order it likes.
function heldWrites() {
  const calls: { data: string; settle: (ok: boolean) => void }[] = [];
  const write = (data: string) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ data, settle: (ok) => (ok ? resolve(null) : reject(new Error('gone'))) });
    });
  return { calls, write };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('createOrderedInput', () => {
  it.each([
    ['answered', true],
    ['failed', false],
  ])('sends one write at a time, in typed order, after the one before is %s', async (_what, ok) => {
    const { calls, write } = heldWrites();
    const input = createOrderedInput(write);
    input.write('s');
    input.write('s');
    input.write('h');
    // The first key goes at once; the others wait for its answer, then go together.
    expect(calls.map((c) => c.data)).toEqual(['s']);
    calls[0].settle(ok);
    await turn();
    expect(calls.map((c) => c.data)).toEqual(['s', 'sh']);
    input.write('\r');
    expect(calls).toHaveLength(2);
    calls[1].settle(true);
    await turn();
    expect(calls.map((c) => c.data).join('')).toBe('ssh\r');
  });

  it('sends nothing more once disposed', async () => {
    const { calls, write } = heldWrites();
    const input = createOrderedInput(write);
    input.write('a');
    input.write('b');
    input.dispose();
    input.write('c');
    calls[0].settle(true);
    await turn();
    expect(calls.map((c) => c.data)).toEqual(['a']);
  });
});
