import { describe, expect, it } from 'vitest';
import {
  HIDDEN_CHARS_PER_TICK,
  HIDDEN_LINES_PER_TICK,
  HIDDEN_PIECE_CHARS,
  HIDDEN_TICK_MS,
  OutputFeed,
  PIECE_CHARS,
  SHOWN_LINES_PER_PIECE,
  cutLines,
  cutPiece,
  towardLowMark,
  type FeedHost,
} from './outputFeed';
import { WINDOW_LOW_UNITS, createOutputAcks } from './outputAcks';

// An emulator that takes a write only when told, and an event loop run by hand.
function harness(shown: boolean, untilLowMark?: () => number) {
  const writes: { text: string; done: () => void }[] = [];
  const started: string[] = [];
  const turns: (() => void)[] = [];
  const ticks: { fn: () => void; cancelled: boolean }[] = [];
  const host: FeedHost = {
    write: (text, done) => writes.push({ text: text as string, done }),
    started: (chunk) => started.push(chunk as string),
    yieldTurn: (fn) => turns.push(fn),
    later: (fn) => {
      const t = { fn, cancelled: false };
      ticks.push(t);
      return () => {
        t.cancelled = true;
      };
    },
    untilLowMark,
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
  const tick = () => {
    const t = ticks.shift();
    if (t && !t.cancelled) t.fn();
  };
  return { feed, writes, started, turns, ticks, written, settle, tick };
}
const noop = () => {};
// An 80-column line, as a build or a `cat` prints them.
const LINE80 = 'x'.repeat(79) + '\n';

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

describe('towardLowMark', () => {
  it.each([
    ['at or under the low mark: a whole piece', 0, 100, 100],
    ['less than a piece to go: just that', 30, 100, 30],
    ['exactly a piece', 100, 100, 100],
    ['a little more than a piece: two equal halves', 101, 100, 51],
    ['three pieces and a bit: four equal ones', 310, 100, 78],
  ])('%s', (_what, untilLow, max, want) => {
    expect(towardLowMark(untilLow, max)).toBe(want);
  });
});

describe('OutputFeed', () => {
  it('a shown tab gets one piece at a time, the next only after the last was taken and a turn passed', () => {
    const h = harness(true);
    const text = LINE80.repeat(Math.ceil((PIECE_CHARS * 1.5) / LINE80.length)); // two pieces
    h.feed.push(text);
    h.feed.push('tail');
    expect(h.writes.map((w) => w.text.length)).toEqual([PIECE_CHARS]);
    h.writes[0].done();
    expect(h.writes).toHaveLength(1); // not before the page had its turn
    expect(h.turns).toHaveLength(1);
    h.turns.shift()!();
    expect(h.writes).toHaveLength(2);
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

  it('a hidden flood of short lines is fed its line budget per tick; a shown one is not held', () => {
    const h = harness(false);
    const text = 'y\r\n'.repeat(HIDDEN_LINES_PER_TICK * 4);
    h.feed.push(text);
    h.settle();
    expect(h.written()).toBe('y\r\n'.repeat(HIDDEN_LINES_PER_TICK));
    h.tick();
    h.settle();
    expect(h.written()).toBe('y\r\n'.repeat(HIDDEN_LINES_PER_TICK * 2));
    h.feed.setShown(true);
    h.settle();
    expect(h.written()).toBe(text);
    expect(h.ticks.every((t) => t.cancelled)).toBe(true);

    const shown = harness(true);
    shown.feed.push(text);
    shown.settle();
    expect(shown.written()).toBe(text);
    expect(shown.ticks).toHaveLength(0);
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
    ['shown, short lines: cut by lines', true, 'y\r\n', SHOWN_LINES_PER_PIECE * 3, SHOWN_LINES_PER_PIECE],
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
    expect(SHOWN_LINES_PER_PIECE * 3).toBeLessThanOrEqual(HIDDEN_PIECE_CHARS);
    for (let i = 0; i < 100 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    expect(h.written()).toBe(text);
  });

  it("a shown tab's stream reads go in joined up to a whole piece", () => {
    const h = harness(true);
    const read = new TextEncoder().encode(LINE80.repeat(50)); // 4,000 bytes, as a terminal read gives
    const reads = Math.ceil((PIECE_CHARS * 2) / read.length);
    for (let i = 0; i < reads; i++) h.feed.push(read.slice());
    h.writes[0].done();
    h.turns.shift()!();
    // The first went in alone; the next takes all that arrived since, up to a piece many times
    // a hidden tab's.
    expect(h.writes[1].text.length).toBeGreaterThan(Math.max(PIECE_CHARS - read.length, 8 * HIDDEN_PIECE_CHARS));
    expect(h.writes[1].text.length).toBeLessThanOrEqual(PIECE_CHARS);
    h.settle();
    expect(h.feed.waiting).toBe(0);
    expect(h.writes.length).toBeLessThanOrEqual(4);
  });

  it.each([
    ['shown', true, PIECE_CHARS],
    ['hidden', false, HIDDEN_PIECE_CHARS],
  ])('%s: a small read ahead of a large one fills its piece from the large one', (_what, shown, max) => {
    const h = harness(shown);
    const enc = new TextEncoder();
    const first = enc.encode(LINE80);
    const small = enc.encode(LINE80.repeat(50)); // 4,000 bytes: the first read after a pause
    const large = enc.encode(LINE80.repeat(Math.ceil((PIECE_CHARS * 4) / LINE80.length)));
    h.feed.push(first);
    h.feed.push(small);
    h.feed.push(large);
    h.writes[0].done();
    h.turns.shift()!();
    expect(h.writes[1].text.length).toBe(max);
    for (let i = 0; i < 100 && h.feed.waiting > 0; i++) {
      h.settle();
      h.tick();
    }
    const dec = new TextDecoder();
    const bytes = h.writes.map((w) => dec.decode(w.text as unknown as Uint8Array, { stream: true })).join('');
    expect(bytes).toBe(LINE80.repeat(1 + 50) + dec.decode(large));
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

  // The window arrives while the emulator is still on an echo, in the stream's reads of 64 KiB;
  // each write is taken and acknowledged in turn. Gives what the page held unacknowledged after
  // each write, and the writes of the window.
  function floodWindow(bytes: Uint8Array, toLowMark: boolean) {
    const acks = createOutputAcks('term-1', () => Promise.resolve(null));
    const h = harness(true, toLowMark ? () => acks.untilLowMark() : undefined);
    acks.received(1);
    h.feed.push('$');
    for (let at = 0; at < bytes.length; at += 65536) {
      const read = bytes.subarray(at, at + 65536);
      acks.received(read.length);
      h.feed.push(read);
    }
    let held = bytes.length + 1;
    const heldAfter: number[] = [];
    for (let i = 0; i < 1000 && h.writes[h.writes.length - 1].done !== noop; i++) {
      const w = h.writes[h.writes.length - 1];
      const done = w.done;
      w.done = noop;
      acks.taken(w.text.length);
      held -= w.text.length;
      heldAfter.push(held);
      done();
      h.turns.shift()?.();
    }
    acks.dispose();
    return { heldAfter, writes: h.writes.slice(1).map((w) => w.text as unknown as Uint8Array) };
  }

  it.each([
    ['a window of 80-column lines', LINE80, 1 << 20],
    ['a window and a bit', LINE80, (1 << 20) + 70_000],
    ['a flood of short lines', 'y\r\n', 1 << 20],
    ['just over the low mark', LINE80, WINDOW_LOW_UNITS + 4000],
  ])('shown, %s: an acknowledgement lands on the low mark, the rest still to draw', (_what, line, size) => {
    const text = line.repeat(Math.ceil(size / line.length));
    const bytes = new TextEncoder().encode(text);
    const { heldAfter, writes } = floodWindow(bytes, true);
    expect(heldAfter).toContain(WINDOW_LOW_UNITS);
    expect(heldAfter[heldAfter.length - 1]).toBe(0);
    expect(Math.max(...writes.map((w) => w.length))).toBeLessThanOrEqual(PIECE_CHARS);
    // One piece more than cut by size and lines alone, at most.
    expect(writes.length).toBeLessThanOrEqual(floodWindow(bytes, false).writes.length + 1);
    const dec = new TextDecoder();
    expect(writes.map((w) => dec.decode(w, { stream: true })).join('')).toBe(text);
  });

  it('writes nothing more once disposed, even when a write it started completes', () => {
    const h = harness(true);
    h.feed.push('a'.repeat(PIECE_CHARS * 2));
    h.feed.dispose();
    h.writes[0].done();
    expect(h.turns).toHaveLength(0);
    h.feed.push('more');
    expect(h.writes).toHaveLength(1);
  });
});
