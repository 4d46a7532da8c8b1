import type { Terminal } from '@xterm/xterm';

/**
 * Draws a flooding emulator a few times a second instead of every frame. Without a GPU the page
 * paints each frame in software, and under a flood of output a frame of the emulator's DOM
 * renderer (its rows rebuilt, laid out and painted) costs as much as the parse between two frames,
 * so half of the page's time went to frames nobody can read. Output that comes in small amounts
 * (an echo, a prompt, a full-screen program's redraw) is drawn at the next frame as before; only
 * when more than a screenful went in since the last frame, and that frame is recent, does the next
 * one wait for its turn. What is held is drawn, whole, at the end of the wait.
 */
// How often a flooding emulator is drawn: ten frames a second.
export const FLOOD_FRAME_MS = 100;
// Output parsed since the last frame above which the emulator counts as flooding: more than a
// screen of 80-column lines with colours, more than a full-screen program redraws at once.
export const FLOOD_CHARS = 32 * 1024;

/** The part of the emulator's render scheduling the pacer stands in front of. */
export interface RowRefresh {
  refresh(start: number | undefined, end: number | undefined, rowCount: number): void;
}

export interface PacerClock {
  now(): number;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
}

export interface FramePacer {
  /** `chars` more of output went into the emulator. */
  parsed(chars: number): void;
  /** The emulator drew its rows. */
  drawn(): void;
  dispose(): void;
}

/** Paces `target`'s refreshes; the returned pacer is told what is parsed and drawn. */
export function paceRefresh(target: RowRefresh, clock: PacerClock): FramePacer {
  const pass = target.refresh.bind(target);
  let sinceDrawn = 0;
  let lastDrawn = Number.NEGATIVE_INFINITY;
  let held: { start: number; end: number; rowCount: number } | null = null;
  let cancel: (() => void) | null = null;

  const release = () => {
    cancel = null;
    const rows = held;
    held = null;
    if (rows) pass(rows.start, rows.end, rows.rowCount);
  };

  target.refresh = (start, end, rowCount) => {
    const from = start ?? 0;
    const to = end ?? rowCount - 1;
    const wait = lastDrawn + FLOOD_FRAME_MS - clock.now();
    if (!held && (sinceDrawn < FLOOD_CHARS || wait <= 0)) {
      pass(from, to, rowCount);
      return;
    }
    held = held
      ? { start: Math.min(held.start, from), end: Math.max(held.end, to), rowCount }
      : { start: from, end: to, rowCount };
    cancel ??= clock.later(release, Math.max(0, wait));
  };

  return {
    parsed(chars) {
      sinceDrawn += chars;
    },
    drawn() {
      sinceDrawn = 0;
      lastDrawn = clock.now();
    },
    dispose() {
      cancel?.();
      cancel = null;
      held = null;
      target.refresh = pass;
    },
  };
}

interface TerminalInternals {
  _core?: { _renderService?: { _renderDebouncer?: RowRefresh } };
}

/**
 * Paces an opened emulator's drawing. The emulator has no option for it: the pacer stands in front
 * of its render debouncer, and where that is not found (another version of the emulator) the
 * emulator draws every frame as before.
 */
export function paceFrames(term: Terminal, clock: PacerClock): FramePacer | null {
  const debouncer = (term as unknown as TerminalInternals)._core?._renderService?._renderDebouncer;
  if (!debouncer || typeof debouncer.refresh !== 'function') return null;
  const pacer = paceRefresh(debouncer, clock);
  const render = term.onRender(() => pacer.drawn());
  return {
    parsed: (chars) => pacer.parsed(chars),
    drawn: () => pacer.drawn(),
    dispose() {
      render.dispose();
      pacer.dispose();
    },
  };
}
