/**
 * Hands a terminal's output to its emulator in pieces, one at a time: the next piece goes in only
 * after the emulator has taken the last one and the page has had a turn, so a flood never holds
 * the main thread for longer than one piece (command replies and other tabs' keys get through).
 * A hidden tab is fed a bounded amount per tick, in characters and in lines; what waits stays
 * unacknowledged, so the back end stops reading that terminal.
 */
// A shown tab's piece. The page is drawn in software, and a frame is drawn after about every
// piece: the rate of a shown flood follows the bytes per piece, so a shown piece takes what has
// arrived, up to this much.
export const PIECE_CHARS = 256 * 1024;
// The emulator's cost and garbage are per line, so a shown piece is also cut by lines: a flood of
// short lines (`yes`) goes no faster than with the 16 KiB pieces of before, while 80-column lines
// fill the whole piece.
export const SHOWN_LINES_PER_PIECE = 5000;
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
  /** Writes to the emulator; `done` runs once it has taken the text. */
  write(text: FeedChunk, done: () => void): void;
  /** A chunk as pushed, when its first piece goes to the emulator. */
  started?(chunk: FeedChunk): void;
  /** Runs `fn` on a later turn of the page's event loop. */
  yieldTurn(fn: () => void): void;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
  /** Units to take until the back end, if it stopped reading, reads on (see outputAcks). */
  untilLowMark?(): number;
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

/**
 * A shown piece's size when `untilLow` units are to be taken before the back end reads on: the
 * way there in equal pieces of at most `max`, so one acknowledgement lands on the low mark and
 * the page still holds that much to draw while the next output is on its way. Cut by `max` alone,
 * the acknowledgement that let the back end read on came with 0–256 KiB left, and the page ran
 * dry for the rest of the round trip.
 */
export function towardLowMark(untilLow: number, max: number): number {
  if (untilLow <= 0) return max;
  return Math.ceil(untilLow / Math.ceil(untilLow / max));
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
  private writing = false;
  private turnPending = false;
  private cancelTick: (() => void) | null = null;
  private budget = Number.POSITIVE_INFINITY;
  private lineBudget = Number.POSITIVE_INFINITY;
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
    if (this.disposed || this.writing || this.turnPending || this.queue.length === 0) return;
    if (this.budget <= 0 || this.lineBudget <= 0) {
      this.cancelTick ??= this.host.later(() => {
        this.cancelTick = null;
        this.refill();
        this.pump();
      }, HIDDEN_TICK_MS);
      return;
    }
    const pieceChars = this.shown ? towardLowMark(this.host.untilLowMark?.() ?? 0, PIECE_CHARS) : HIDDEN_PIECE_CHARS;
    // Small reads of a stream go in together, up to a piece.
    if (this.head === 0) joinBytes(this.queue, pieceChars);
    const first = this.queue[0];
    if (this.head === 0) this.host.started?.(first);
    const rest =
      this.head === 0 ? first : typeof first === 'string' ? first.slice(this.head) : first.subarray(this.head);
    const lines = this.shown ? SHOWN_LINES_PER_PIECE : this.lineBudget;
    const piece = cutLines(cutPiece(rest, Math.min(pieceChars, this.budget)), lines);
    if (piece.length === rest.length) {
      this.queue.shift();
      this.head = 0;
    } else {
      this.head += piece.length;
    }
    this.budget -= piece.length;
    if (this.lineBudget !== Number.POSITIVE_INFINITY) this.lineBudget -= countLines(piece);
    this.writing = true;
    this.host.write(piece, () => {
      this.writing = false;
      if (this.disposed) return;
      this.turnPending = true;
      this.host.yieldTurn(() => {
        this.turnPending = false;
        this.pump();
      });
    });
  }
}
