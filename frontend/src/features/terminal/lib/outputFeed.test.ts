import { describe, expect, it } from 'vitest';
import {
  HIDDEN_CHARS_PER_TICK,
  HIDDEN_LINES_PER_TICK,
  HIDDEN_PIECE_CHARS,
  HIDDEN_TICK_MS,
  OutputFeed,
  PIECE_CHARS,
  SHOWN_IN_FLIGHT,
  SHOWN_LINES_PER_SLICE,
  SHOWN_SLICE_MS,
  cutLines,
  cutPiece,
  type FeedHost,
} from './outputFeed';

// An emulator that takes a write only when told, and an event loop run by hand.
function harness(shown: boolean) {
  const writes: { text: string; done: () => void; lines: number }[] = [];
  const started: string[] = [];
  const turns: (() => void)[] = [];
  const ticks: { fn: () => void; ms: number; cancelled: boolean }[] = [];
  let clock = 0;
  const host: FeedHost = {
    write: (text, done, lines) => writes.push({ text: text as string, done, lines }),
    started: (chunk) => started.push(chunk as string),
    yieldTurn: (fn) => turns.push(fn),
    later: (fn, ms) => {
      const t = { fn, ms, cancelled: false };
      ticks.push(t);
      return () => {
        t.cancelled = true;
      };
    },
    now: () => clock,
  };
  const feed = new OutputFeed(host, shown);
  const written = () => writes.map((w) => w.text).join('');
  // Takes every write and runs every turn until the feed waits on nothing but a tick.
  const settle = () => {
    for (let i = 0; i < 10_000; i++) {
      const w = writes.find((x) => x.done !== noop);
      if (w) {
        const done = w.done;
        w.done = noop;
        done();
        continue;
      }
      const turn = turns.shift();
      if (!turn) return;
      turn();
    }
    throw new Error('the feed never settles');
  };
  // Runs the next timer, the clock moved on to it.
  const tick = () => {
    const t = ticks.shift();
    if (!t) return;
    clock += t.ms;
    if (!t.cancelled) t.fn();
  };
  return { feed, writes, started, turns, ticks, written, settle, tick };
}
const noop = () => {};
// An 80-column line, as a build or a `cat` prints them.
const LINE80 = 'x'.repeat(79) + '\n';
// Lines long enough that the emulator's bound in characters comes before the lines of a turn.
const LINE400 = 'x'.repeat(399) + '\n';

describe('cutPiece', () => {
  const pair = '\ud83d\ude00';
  it.each([
    ['shorter than the piece', 'abc', 5, 'abc'],
    ['cut inside plain text', 'abcdef', 4, 'abcd'],
    ['cut would split a pair', `ab${pair}cd`, 3, 'ab'],
    ['cut just after a pair', `ab${pair}cd`, 4, `ab${pair}`],
  ])('%s', (_what, text, max, want) => {
    expect(cutPiece(text, max)).toBe(want);
  });
});

describe('cutLines', () => {
  it.each([
    ['no line feed', 'abc', 1, 'abc'],
    ['fewer line feeds than allowed', 'a\nb\n', 3, 'a\nb\n'],
    ['exactly as many, text after the last', 'a\nb\nc', 2, 'a\nb\nc'],
    ['more: cut after the last allowed', 'a\nb\nc\nd', 2, 'a\nb\n'],
    ['crlf stays whole', 'y\r\ny\r\ny\r\n', 1, 'y\r\n'],
    ['no limit', 'a\n'.repeat(10), Number.POSITIVE_INFINITY, 'a\n'.repeat(10)],
  ])('%s', (_what, text, lines, want) => {
    expect(cutLines(text, lines)).toBe(want);
  });
});

describe('OutputFeed', () => {
  it('a shown tab hands the emulator what has come at once, in pieces, up to its bound not yet taken', () => {
    const h = harness(true);
    const text = LINE400.repeat(Math.ceil((SHOWN_IN_FLIGHT * 1.5) / LINE400.length));
    h.feed.push(text);
    h.feed.push('tail');
    const inFlight = () => h.writes.filter((w) => w.done !== noop).reduce((n, w) => n + w.text.length, 0);
    expect(inFlight()).toBeGreaterThan(SHOWN_IN_FLIGHT - PIECE_CHARS);
    expect(inFlight()).toBeLessThanOrEqual(SHOWN_IN_FLIGHT);
    expect(Math.max(...h.writes.map((w) => w.text.length))).toBeLessThanOrEqual(PIECE_CHARS);
    // A piece taken lets the next in at once, with no turn of the page between.
    const before = h.writes.length;
    const first = h.writes[0];
    const done = first.done;
    first.done = noop;
    done();
    expect(h.writes.length).toBeGreaterThan(before);
    expect(h.turns).toHaveLength(0);
    h.settle();
    expect(h.written()).toBe(text + 'tail');
    expect(h.feed.waiting).toBe(0);
  });

  it('a hidden tab is fed its budget per tick, and all at once when shown', () => {
    const h = harness(false);
    const text = 'x'.repeat(HIDDEN_CHARS_PER_TICK * 3);
    h.feed.push(text);
    h.settle();
    expect(h.written().length).toBe(HIDDEN_CHARS_PER_TICK);
    expect(h.ticks).toHaveLength(1);
    h.tick();
    h.settle();
    expect(h.written().length).toBe(HIDDEN_CHARS_PER_TICK * 2);
    h.feed.setShown(true);
    h.settle();
    expect(h.written()).toBe(text);
    expect(h.ticks.every((t) => t.cancelled)).toBe(true);
  });

  it('a hidden flood of short lines is fed its line budget per tick; a shown one only its slices', () => {
    const h = harness(false);
    const text = 'y\r\n'.repeat(HIDDEN_LINES_PER_TICK * 4);
    h.feed.push(text);
    h.settle();
    expect(h.written()).toBe('y\r\n'.repeat(HIDDEN_LINES_PER_TICK));
    h.tick();
    h.settle();
    expect(h.written()).toBe('y\r\n'.repeat(HIDDEN_LINES_PER_TICK * 2));
    // Each piece goes to the emulator with its count of lines, which the frame pacer is told.
    expect(h.writes.every((w) => w.lines === w.text.split('\n').length - 1)).toBe(true);
    const hiddenTick = h.ticks[0];
    h.feed.setShown(true);
    expect(hiddenTick.cancelled).toBe(true);
    for (let i = 0; i < 100 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    expect(h.written()).toBe(text);

    // Shown, only its slices of time hold it back.
    const shown = harness(true);
    shown.feed.push(text);
    let slices = 0;
    for (; slices < 100 && shown.feed.waiting > 0; slices++) {
      shown.settle();
      shown.tick();
    }
    expect(shown.written()).toBe(text);
    expect(slices).toBe(Math.ceil((HIDDEN_LINES_PER_TICK * 4) / SHOWN_LINES_PER_SLICE) - 1);
  });

  it('a hidden flood of short lines goes in one write a second, at its full line rate', () => {
    const h = harness(false);
    const ticks = 3;
    h.feed.push('y\r\n'.repeat(HIDDEN_LINES_PER_TICK * (ticks + 1)));
    h.settle();
    for (let i = 1; i < ticks; i++) {
      h.tick();
      h.settle();
    }
    const seconds = (ticks * HIDDEN_TICK_MS) / 1000;
    expect(h.writes.length / seconds).toBeLessThanOrEqual(1);
    expect(h.written().split('\n').length - 1).toBe(HIDDEN_LINES_PER_TICK * ticks);
    expect((HIDDEN_LINES_PER_TICK * ticks) / seconds).toBeGreaterThanOrEqual(5000);
  });

  const lineCount = (t: string) => t.split('\n').length - 1;
  it.each([
    // A shown tab takes a frame's worth at once: what the page draws per frame sets its rate.
    ['shown, 80-column lines: a whole piece', true, LINE80, PIECE_CHARS, PIECE_CHARS / LINE80.length],
    // ...but a flood of short lines no more lines at once than a hidden tab's small piece held.
    ['shown, short lines: cut by lines', true, 'y\r\n', SHOWN_LINES_PER_SLICE * 3, SHOWN_LINES_PER_SLICE],
    ['hidden, 80-column lines: a small piece', false, LINE80, HIDDEN_PIECE_CHARS, HIDDEN_PIECE_CHARS / LINE80.length],
    ['hidden, short lines: a small piece', false, 'y\r\n', HIDDEN_PIECE_CHARS, HIDDEN_PIECE_CHARS / 3],
  ])('%s', (_what, shown, line, maxChars, maxLines) => {
    const h = harness(shown);
    const text = line.repeat(Math.ceil((PIECE_CHARS * 3) / line.length));
    h.feed.push(text);
    const first = h.writes[0].text;
    expect(first.length).toBeLessThanOrEqual(maxChars);
    expect(first.length).toBeGreaterThan(maxChars * 0.9);
    expect(lineCount(first)).toBeLessThanOrEqual(maxLines);
    expect(SHOWN_LINES_PER_SLICE * 3).toBeLessThanOrEqual(HIDDEN_PIECE_CHARS);
    for (let i = 0; i < 100 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    expect(h.written()).toBe(text);
  });

  it("a shown tab's stream reads that wait for room go in joined up to a whole piece", () => {
    const h = harness(true);
    const read = new TextEncoder().encode(LINE400.repeat(10)); // 4,000 bytes, as a terminal read gives
    const reads = Math.ceil((SHOWN_IN_FLIGHT + PIECE_CHARS * 2) / read.length);
    for (let i = 0; i < reads; i++) h.feed.push(read.slice());
    const before = h.writes.length;
    expect(before).toBe(Math.ceil(SHOWN_IN_FLIGHT / read.length));
    h.writes[0].done();
    // The room one read left takes one piece of what waited, many reads long.
    expect(h.writes.length).toBe(before + 1);
    expect(h.writes[before].text.length).toBeGreaterThan(PIECE_CHARS - read.length);
    expect(h.writes[before].text.length).toBeLessThanOrEqual(PIECE_CHARS);
    h.settle();
    expect(h.feed.waiting).toBe(0);
    const dec = new TextDecoder();
    expect(h.writes.map((w) => dec.decode(w.text as unknown as Uint8Array, { stream: true })).join('')).toBe(
      LINE400.repeat(10 * reads),
    );
  });

  it('a shown flood of short lines goes in a slice of lines at a time, each in its slice of time', () => {
    const h = harness(true);
    const text = 'y\r\n'.repeat(SHOWN_LINES_PER_SLICE * 3 + 10);
    h.feed.push(text);
    const lines = (t: string) => t.split('\n').length - 1;
    expect(lines(h.written())).toBe(SHOWN_LINES_PER_SLICE);
    h.settle();
    // All taken: nothing more before the slice is over.
    expect(lines(h.written())).toBe(SHOWN_LINES_PER_SLICE);
    expect(h.ticks.map((t) => t.ms)).toEqual([SHOWN_SLICE_MS]);
    h.tick();
    expect(lines(h.written())).toBe(SHOWN_LINES_PER_SLICE * 2);
    for (let i = 0; i < 10 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    expect(h.written()).toBe(text);
    // Hidden, the waiting slice is dropped for the hidden tab's tick.
    const hidden = harness(true);
    hidden.feed.push(text);
    hidden.settle();
    hidden.feed.setShown(false);
    expect(hidden.ticks[0].cancelled).toBe(true);
  });

  it('keeps order across chunks, pieces and a hide in the middle', () => {
    const h = harness(true);
    const chunks = Array.from({ length: 40 }, (_, i) =>
      `${i}:`.padEnd(3000 + i * 997, String.fromCharCode(97 + (i % 26))),
    );
    chunks.forEach((c, i) => {
      h.feed.push(c);
      if (i === 20) h.feed.setShown(false);
      if (i % 7 === 0) h.settle();
    });
    for (let i = 0; i < 100 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    expect(h.written()).toBe(chunks.join(''));
    // Each chunk is announced once, as its first piece goes in.
    expect(h.started).toEqual(chunks);
    expect(Math.max(...h.writes.map((w) => w.text.length))).toBeLessThanOrEqual(PIECE_CHARS);
  });

  it("a stream's small reads go in joined up to a piece, in order, a hidden tab held to its lines", () => {
    const h = harness(false);
    const enc = new TextEncoder();
    // More lines than a tick's budget in reads of 10, each of a Cyrillic letter cut between two reads.
    const reads = Array.from({ length: HIDDEN_LINES_PER_TICK / 10 + 100 }, (_, i) =>
      enc.encode(`${i % 10}Ж\r\n`.repeat(10)),
    );
    const cut = reads.flatMap((r) => [r.subarray(0, 2), r.subarray(2)]);
    for (const r of cut) h.feed.push(r);
    const bytes = () => {
      const dec = new TextDecoder();
      return h.writes.map((w) => dec.decode(w.text as unknown as Uint8Array, { stream: true })).join('');
    };
    h.settle();
    expect(bytes().split('\n').length - 1).toBe(HIDDEN_LINES_PER_TICK);
    h.feed.setShown(true);
    h.settle();
    expect(bytes()).toBe(reads.map((r) => new TextDecoder().decode(r)).join(''));
    expect(h.writes.length).toBeLessThan(cut.length / 10);
    expect(Math.max(...h.writes.map((w) => w.text.length))).toBeLessThanOrEqual(PIECE_CHARS);
    expect(h.feed.waiting).toBe(0);
  });

  it('writes nothing more once disposed, even when a write it started completes', () => {
    const h = harness(true);
    h.feed.push('a'.repeat(SHOWN_IN_FLIGHT + PIECE_CHARS * 2));
    const before = h.writes.length;
    h.feed.dispose();
    h.writes[0].done();
    expect(h.turns).toHaveLength(0);
    h.feed.push('more');
    expect(h.writes).toHaveLength(before);
  });
});
