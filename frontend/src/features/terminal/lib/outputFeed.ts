/**
 * Hands a terminal's output to its emulator in pieces, one at a time: the next piece goes in only
 * after the emulator has taken the last one and the page has had a turn, so a flood never holds
 * the main thread for longer than one piece (command replies and other tabs' keys get through).
 * A hidden tab is fed a bounded amount per tick; what waits stays unacknowledged, so the back end
 * stops reading that terminal.
 */
export const PIECE_CHARS = 16 * 1024;
// About 640 KiB a second for a tab that is not shown.
export const HIDDEN_TICK_MS = 100;
export const HIDDEN_CHARS_PER_TICK = 64 * 1024;

export interface FeedHost {
  /** Writes to the emulator; `done` runs once it has taken the text. */
  write(text: string, done: () => void): void;
  /** A chunk as pushed, when its first piece goes to the emulator. */
  started?(chunk: string): void;
  /** Runs `fn` on a later turn of the page's event loop. */
  yieldTurn(fn: () => void): void;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
}

/** The first `max` characters of `text`, never ending between the halves of a surrogate pair. */
export function cutPiece(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

export class OutputFeed {
  private queue: string[] = [];
  private head = 0; // characters of queue[0] already written
  private writing = false;
  private turnPending = false;
  private cancelTick: (() => void) | null = null;
  private budget = Number.POSITIVE_INFINITY;
  private disposed = false;

  constructor(
    private readonly host: FeedHost,
    private shown: boolean,
  ) {
    if (!shown) this.budget = HIDDEN_CHARS_PER_TICK;
  }

  push(text: string): void {
    if (this.disposed || text.length === 0) return;
    this.queue.push(text);
    this.pump();
  }

  setShown(shown: boolean): void {
    if (this.shown === shown) return;
    this.shown = shown;
    this.cancelTick?.();
    this.cancelTick = null;
    this.budget = shown ? Number.POSITIVE_INFINITY : HIDDEN_CHARS_PER_TICK;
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

  private pump(): void {
    if (this.disposed || this.writing || this.turnPending || this.queue.length === 0) return;
    if (this.budget <= 0) {
      this.cancelTick ??= this.host.later(() => {
        this.cancelTick = null;
        this.budget = this.shown ? Number.POSITIVE_INFINITY : HIDDEN_CHARS_PER_TICK;
        this.pump();
      }, HIDDEN_TICK_MS);
      return;
    }
    const first = this.queue[0];
    if (this.head === 0) this.host.started?.(first);
    const rest = this.head === 0 ? first : first.slice(this.head);
    const piece = cutPiece(rest, Math.min(PIECE_CHARS, this.budget));
    if (piece.length === rest.length) {
      this.queue.shift();
      this.head = 0;
    } else {
      this.head += piece.length;
    }
    this.budget -= piece.length;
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
