/**
 * Hands a terminal's output to its emulator in pieces. A shown tab's pieces go in as they come,
 * up to a bound not yet taken: the emulator's own write loop parses them in slices of a few
 * milliseconds and lets the page draw and answer between slices, as when it is fed from one
 * buffer. A piece of ours that waited for the last to be taken and then for a turn of the page
 * cost a frame per piece, three times the frames of the emulator's own loop for the same bytes.
 * A hidden tab is fed a bounded amount per tick, in characters and in lines, one piece at a
 * time; what waits stays unacknowledged, so the back end stops reading that terminal.
 */
// A shown tab's piece: the emulator parses a piece whole before it looks at the time, so a piece
// stays a few milliseconds of work.
export const PIECE_CHARS = 64 * 1024;
// The emulator's cost and garbage are per line, so a shown tab also takes at most this many lines
// in each slice of time: a flood of short lines (`yes`) goes no faster than when each piece of
// ours waited for a frame, and the collector keeps up. 80-column lines, as fast as the emulator
// parses them, stay under it.
export const SHOWN_LINES_PER_SLICE = 5000;
export const SHOWN_SLICE_MS = 32;
// What a shown tab leaves with its emulator not yet taken, at most: as much as the back end's
// window holds, so a local terminal's output goes in as it comes. A remote one's events have no
// window of their own; the rest waits here, where the emulator cannot drop it.
export const SHOWN_IN_FLIGHT = 1 << 20;
// A hidden tab's writes stay small: its tick's budget goes in as several pieces.
export const HIDDEN_PIECE_CHARS = 16 * 1024;
// About 640 KiB a second for a tab that is not shown, in one tick a second: each write to an
// emulator leaves garbage of its own beside the lines it scrolls, so ten small writes a second
// per flooding tab kept the web process growing until the collector ran, where one large write
// a second, at the same rate, does not.
export const HIDDEN_TICK_MS = 1000;
export const HIDDEN_CHARS_PER_TICK = 640 * 1024;
// The emulator's cost is also per line (each scrolled line leaves garbage behind it), so a flood
// of short lines is bounded by lines too: 5,000 lines a second for a tab that is not shown.
export const HIDDEN_LINES_PER_TICK = 5000;

/** Text of events, or bytes of UTF-8 from a stream (a character may be cut between two). */
export type FeedChunk = string | Uint8Array;

export interface FeedHost {
  /** Writes to the emulator `text` of `lines` line feeds; `done` runs once it has taken it. */
  write(text: FeedChunk, done: () => void, lines: number): void;
  /** A chunk as pushed, when its first piece goes to the emulator. */
  started?(chunk: FeedChunk): void;
  /** Runs `fn` on a later turn of the page's event loop. */
  yieldTurn(fn: () => void): void;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
  /** Milliseconds on a clock that only goes forward. */
  now(): number;
}

/**
 * The first `max` characters of `text`, never ending between the halves of a surrogate pair; of
 * bytes, the first `max` (the emulator keeps a character cut there for the next piece).
 */
export function cutPiece<T extends FeedChunk>(text: T, max: number): T;
export function cutPiece(text: FeedChunk, max: number): FeedChunk {
  if (text.length <= max) return text;
  if (typeof text !== 'string') return text.subarray(0, max);
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

const LF = 0x0a;

/** The next line feed of `text` from `from`, or -1. */
function nextLine(text: FeedChunk, from: number): number {
  return typeof text === 'string' ? text.indexOf('\n', from) : text.indexOf(LF, from);
}

/** The start of `text` holding at most `lines` line feeds, cut just after the last one allowed. */
export function cutLines<T extends FeedChunk>(text: T, lines: number): T;
export function cutLines(text: FeedChunk, lines: number): FeedChunk {
  if (lines === Number.POSITIVE_INFINITY) return text;
  let at = -1;
  for (let n = 0; n < lines; n++) {
    at = nextLine(text, at + 1);
    if (at < 0) return text;
  }
  if (nextLine(text, at + 1) < 0) return text;
  return typeof text === 'string' ? text.slice(0, at + 1) : text.subarray(0, at + 1);
}

export function countLines(text: FeedChunk): number {
  let n = 0;
  for (let at = nextLine(text, 0); at >= 0; at = nextLine(text, at + 1)) n++;
  return n;
}

/**
 * Byte chunks at the queue's head joined into one piece of at most `max` bytes. A chunk that does
 * not fit whole gives its start to fill the piece: after each pause of a flood the back end's
 * first read is small and the next large, and the small one alone would cost a whole frame.
 */
function joinBytes(queue: FeedChunk[], max: number): Uint8Array | null {
  let size = 0;
  let count = 0;
  for (const c of queue) {
    if (typeof c === 'string' || size + c.length > max) break;
    size += c.length;
    count++;
  }
  const next = queue[count];
  const part = count > 0 && next !== undefined && typeof next !== 'string' ? max - size : 0;
  if (count + (part > 0 ? 1 : 0) < 2) return null;
  const joined = new Uint8Array(size + part);
  let at = 0;
  for (const c of queue.splice(0, count, joined) as Uint8Array[]) {
    joined.set(c, at);
    at += c.length;
  }
  if (part > 0) {
    const rest = next as Uint8Array;
    joined.set(rest.subarray(0, part), at);
    queue[1] = rest.subarray(part);
  }
  return joined;
}

export class OutputFeed {
  private queue: FeedChunk[] = [];
  private head = 0; // characters of queue[0] already written
  private inFlight = 0; // characters written and not yet taken
  private turnPending = false;
  private cancelTick: (() => void) | null = null;
  private budget = Number.POSITIVE_INFINITY;
  private lineBudget = Number.POSITIVE_INFINITY;
  private sliceStart = Number.NEGATIVE_INFINITY; // a shown tab's slice of time, and its lines
  private sliceLines = 0;
  private disposed = false;

  constructor(
    private readonly host: FeedHost,
    private shown: boolean,
  ) {
    this.refill();
  }

  push(text: FeedChunk): void {
    if (this.disposed || text.length === 0) return;
    this.queue.push(text);
    this.pump();
  }

  setShown(shown: boolean): void {
    if (this.shown === shown) return;
    this.shown = shown;
    this.cancelTick?.();
    this.cancelTick = null;
    this.refill();
    this.pump();
  }

  /** Characters waiting to be written. */
  get waiting(): number {
    let n = 0;
    for (const t of this.queue) n += t.length;
    return n - this.head;
  }

  dispose(): void {
    this.disposed = true;
    this.queue = [];
    this.cancelTick?.();
    this.cancelTick = null;
  }

  private refill(): void {
    this.budget = this.shown ? Number.POSITIVE_INFINITY : HIDDEN_CHARS_PER_TICK;
    this.lineBudget = this.shown ? Number.POSITIVE_INFINITY : HIDDEN_LINES_PER_TICK;
  }

  private pump(): void {
    // A shown tab's pieces go in one after another; a hidden tab's one at a time.
    while (this.writePiece() && this.shown);
  }

  /** Writes the next piece if one may go in now. */
  private writePiece(): boolean {
    if (this.disposed || this.turnPending || this.queue.length === 0) return false;
    if (this.shown ? this.inFlight >= SHOWN_IN_FLIGHT : this.inFlight > 0) return false;
    if (this.shown) {
      const now = this.host.now();
      if (now - this.sliceStart >= SHOWN_SLICE_MS) {
        this.sliceStart = now;
        this.sliceLines = 0;
      }
      if (this.sliceLines >= SHOWN_LINES_PER_SLICE) {
        this.cancelTick ??= this.host.later(
          () => {
            this.cancelTick = null;
            this.pump();
          },
          this.sliceStart + SHOWN_SLICE_MS - now,
        );
        return false;
      }
    }
    if (this.budget <= 0 || this.lineBudget <= 0) {
      this.cancelTick ??= this.host.later(() => {
        this.cancelTick = null;
        this.refill();
        this.pump();
      }, HIDDEN_TICK_MS);
      return false;
    }
    const pieceChars = this.shown ? PIECE_CHARS : HIDDEN_PIECE_CHARS;
    // Small reads of a stream go in together, up to a piece.
    if (this.head === 0) joinBytes(this.queue, pieceChars);
    const first = this.queue[0];
    if (this.head === 0) this.host.started?.(first);
    const rest =
      this.head === 0 ? first : typeof first === 'string' ? first.slice(this.head) : first.subarray(this.head);
    const lines = this.shown ? SHOWN_LINES_PER_SLICE - this.sliceLines : this.lineBudget;
    const piece = cutLines(cutPiece(rest, Math.min(pieceChars, this.budget)), lines);
    if (piece.length === rest.length) {
      this.queue.shift();
      this.head = 0;
    } else {
      this.head += piece.length;
    }
    this.budget -= piece.length;
    const pieceLines = countLines(piece);
    if (this.shown) this.sliceLines += pieceLines;
    else this.lineBudget -= pieceLines;
    this.inFlight += piece.length;
    const shown = this.shown;
    this.host.write(
      piece,
      () => {
        this.inFlight -= piece.length;
        if (this.disposed) return;
        // Shown, the next piece goes in at once, inside the emulator's loop; a hidden tab's waits
        // for a turn of the page.
        if (shown && this.shown) {
          this.pump();
          return;
        }
        if (this.turnPending) return;
        this.turnPending = true;
        this.host.yieldTurn(() => {
          this.turnPending = false;
          this.pump();
        });
      },
      pieceLines,
    );
    return true;
  }
}
