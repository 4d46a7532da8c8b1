import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Terminal } from '@xterm/xterm';
import { FLOOD_CHARS, FLOOD_FRAME_MS, FLOOD_LINES, paceFrames, type FramePacer } from './framePacer';

const frames = (n: number) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  });

describe('paceFrames', () => {
  let term: Terminal;
  let place: HTMLDivElement;
  let clock: number;
  let timers: { fn: () => void; ms: number; cancelled: boolean }[];
  let pacer: FramePacer | null;
  beforeEach(() => {
    term = new Terminal({ rows: 4, cols: 30 });
    place = document.createElement('div');
    document.body.append(place);
    term.open(place);
    clock = 1000;
    timers = [];
    pacer = paceFrames(term, {
      now: () => clock,
      later: (fn, ms) => {
        const timer = { fn, ms, cancelled: false };
        timers.push(timer);
        return () => (timer.cancelled = true);
      },
    });
  });
  // The first frame after opening, drawn before any test output.
  beforeEach(() => frames(2));
  afterEach(() => {
    pacer?.dispose();
    term.dispose();
    place.remove();
  });

  const write = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
  const drawn = () => place.querySelector('.xterm-rows')?.textContent ?? '';
  const renders = () => new Promise<void>((resolve) => term.onRender(() => resolve()));

  it('holds a flood to its own frames, draws all of it then, and draws small output at once', async () => {
    // Found in this version of the emulator: without it, floods would draw every frame unnoticed.
    expect(pacer).not.toBeNull();
    let rendered = renders();
    await write('first');
    await rendered;
    expect(drawn()).toContain('first');

    // More than a screenful went in since that frame, and it was recent: the next one waits.
    clock += 10;
    pacer!.parsed(FLOOD_CHARS);
    await write('\r\nflood end');
    await frames(3);
    expect(drawn()).not.toContain('flood end');
    expect(timers.map((t) => t.ms)).toEqual([FLOOD_FRAME_MS - 10]);

    // At its turn the held rows are drawn, the last of the flood among them.
    clock += FLOOD_FRAME_MS;
    rendered = renders();
    timers[0].fn();
    await rendered;
    expect(drawn()).toContain('flood end');

    // A small write after that frame (an echo) is not held.
    clock += 5;
    pacer!.parsed(3);
    rendered = renders();
    await write('\r\necho');
    await rendered;
    expect(drawn()).toContain('echo');
    expect(timers).toHaveLength(1);
  });

  // A flood scrolls: at each scroll the emulator asks for its selection to be drawn again, and its
  // DOM renderer then draws every row at the next frame, around the row refreshes the pacer holds.
  it.each([
    ['of long lines, told in characters', FLOOD_CHARS, 0],
    ['of short lines, told in lines', 10, FLOOD_LINES],
  ])('holds a scrolling flood %s to its own frame, selection redraw and all', async (_what, chars, lines) => {
    let rendered = renders();
    await write('first');
    await rendered;
    clock += 10;
    pacer!.parsed(chars, lines);
    await write('\r\n'.repeat(6) + 'scrolled end');
    await frames(3);
    expect(drawn()).not.toContain('scrolled end');
    expect(timers.map((t) => t.ms)).toEqual([FLOOD_FRAME_MS - 10]);
    clock += FLOOD_FRAME_MS;
    rendered = renders();
    timers[0].fn();
    await rendered;
    expect(drawn()).toContain('scrolled end');
    // A selection made after the flood is drawn at once.
    clock += FLOOD_FRAME_MS + 1;
    term.selectAll();
    await frames(2);
    expect(place.querySelector('.xterm-selection')?.childElementCount).toBeGreaterThan(0);
  });

  it('draws a flood whose last frame is old at once, and a disposed pacer holds nothing', async () => {
    let rendered = renders();
    await write('start');
    await rendered;
    clock += FLOOD_FRAME_MS + 1;
    pacer!.parsed(FLOOD_CHARS * 4);
    rendered = renders();
    await write('\r\nlate');
    await rendered;
    expect(drawn()).toContain('late');
    expect(timers).toHaveLength(0);

    // A held frame goes with the pacer, and the emulator draws every frame again.
    clock += 1;
    pacer!.parsed(FLOOD_CHARS);
    await write('\r\nheld');
    expect(timers).toHaveLength(1);
    pacer!.dispose();
    pacer = null;
    expect(timers[0].cancelled).toBe(true);
    rendered = renders();
    await write('\r\nafter');
    await rendered;
    expect(drawn()).toContain('after');
  });
});
