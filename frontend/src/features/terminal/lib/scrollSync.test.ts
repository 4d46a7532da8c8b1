import { afterEach, describe, expect, it } from 'vitest';
import { Terminal } from '@xterm/xterm';
import { skipIdleScrollSyncs } from './scrollSync';

afterEach(() => {
  document.body.replaceChildren();
});

describe('skipIdleScrollSyncs', () => {
  // The emulator's parts are reached by name; an upgrade that renames them shows here, not as a
  // web process that grows again under a flood.
  it("takes hold of this emulator's viewport, and output still goes in", async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const term = new Terminal({ cols: 40, rows: 10, scrollback: 50 });
    term.open(host);
    expect(skipIdleScrollSyncs(term)).toBe(true);
    await new Promise<void>((resolve) => term.write('y\r\n'.repeat(200) + 'end', resolve));
    const buffer = term.buffer.active;
    expect(buffer.length).toBe(60);
    expect(buffer.viewportY).toBe(buffer.baseY);
    expect(buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true)).toBe('end');
    term.dispose();
  });

  it('leaves an emulator that was never opened alone', () => {
    const term = new Terminal({ cols: 40, rows: 10 });
    expect(skipIdleScrollSyncs(term)).toBe(false);
    term.dispose();
  });
});
