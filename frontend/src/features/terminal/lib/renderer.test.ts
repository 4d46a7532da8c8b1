import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Terminal } from '@xterm/xterm';
import { loadRenderer, type RendererKind } from './renderer';

describe('loadRenderer', () => {
  let term: Terminal;
  let place: HTMLDivElement;
  beforeEach(() => {
    term = new Terminal({ rows: 5, cols: 20 });
    place = document.createElement('div');
    document.body.append(place);
    term.open(place);
  });
  afterEach(() => {
    term.dispose();
    place.remove();
  });
  const write = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));

  it('keeps the DOM renderer drawing where the page gives no WebGL context', async () => {
    // The test's document has no WebGL: the real addon fails as it would in such a web view.
    const renderer = loadRenderer(term);
    expect(renderer.kind).toBe('dom');
    await write('still drawn');
    expect(place.querySelector('.xterm-rows')).not.toBeNull();
    expect(term.buffer.active.getLine(0)?.translateToString(true)).toBe('still drawn');
  });

  it('goes back to the DOM renderer, once, when the context is lost', async () => {
    const lost: (() => void)[] = [];
    let disposed = 0;
    const renderer = loadRenderer(term, () => ({
      activate: () => {},
      onContextLoss: (fn) => {
        lost.push(fn);
        return { dispose: () => lost.splice(lost.indexOf(fn), 1) };
      },
      dispose: () => disposed++,
    }));
    const changes: RendererKind[] = [];
    renderer.onChange((kind) => changes.push(kind));
    expect(renderer.kind).toBe('webgl');
    lost.forEach((fn) => fn());
    expect(renderer.kind).toBe('dom');
    expect(changes).toEqual(['dom']);
    expect(disposed).toBe(1);
    // Its listener went with it: a second loss does nothing.
    expect(lost).toEqual([]);
    await write('after the loss');
    expect(term.buffer.active.getLine(0)?.translateToString(true)).toBe('after the loss');
  });

  it('falls back when the addon fails as it starts', () => {
    let disposed = 0;
    const renderer = loadRenderer(term, () => ({
      activate: () => {
        throw new Error('no context');
      },
      onContextLoss: () => ({ dispose: () => {} }),
      dispose: () => disposed++,
    }));
    expect(renderer.kind).toBe('dom');
    expect(disposed).toBe(1);
    expect(place.querySelector('.xterm-rows')).not.toBeNull();
  });
});
