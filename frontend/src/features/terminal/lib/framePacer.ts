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
// Output since the last frame above which the emulator counts as flooding: more than a screen of
// 80-column lines with colours, more than a full-screen program redraws at once; or more lines
// than ten screens scroll (a flood of short lines, as `yes`). A flood goes in as pieces larger
// than either, and the pacer is told of each before its parse, so the first piece after a frame
// tells; a command's few hundred lines are drawn at the next frame.
export const FLOOD_CHARS = 32 * 1024;
export const FLOOD_LINES = 500;

/** The part of the emulator's render scheduling the pacer stands in front of. */
export interface RowRefresh {
  refresh(start: number | undefined, end: number | undefined, rowCount: number): void;
}

type Cell = [number, number] | undefined;
/**
 * Where the emulator redraws its selection. Its DOM renderer draws every row again there, without
 * waiting for a frame, and the emulator asks for it at each scroll: under a flood, every frame.
 */
export interface SelectionRedraw {
  handleSelectionChanged(start: Cell, end: Cell, columnSelectMode: boolean): void;
}

export interface PacerClock {
  now(): number;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
}

export interface FramePacer {
  /** `chars` more of output, with `lines` line feeds, go into the emulator. */
  parsed(chars: number, lines?: number): void;
  /** The emulator drew its rows. */
  drawn(): void;
  dispose(): void;
}

/**
 * Paces `target`'s refreshes, and `selection`'s redraws with them; the returned pacer is told what
 * is parsed and drawn.
 */
export function paceRefresh(target: RowRefresh, clock: PacerClock, selection?: SelectionRedraw): FramePacer {
  const pass = target.refresh.bind(target);
  const passSelection = selection?.handleSelectionChanged.bind(selection);
  // The last selection asked for while a frame was held: drawn, with all rows, when it is.
  let heldSelection: Parameters<SelectionRedraw['handleSelectionChanged']> | null = null;
  let sinceDrawn = 0;
  let linesSinceDrawn = 0;
  let lastDrawn = Number.NEGATIVE_INFINITY;
  let held: { start: number; end: number; rowCount: number } | null = null;
  let cancel: (() => void) | null = null;

  const release = () => {
    cancel = null;
    const rows = held;
    const sel = heldSelection;
    held = null;
    heldSelection = null;
    if (sel) passSelection?.(...sel);
    if (rows) pass(rows.start, rows.end, rows.rowCount);
  };

  // What is asked goes on at once, or, while something is held or a flood's frame is recent, is
  // kept (`keep`) for the flood's next frame.
  const paced = (now: () => void, keep: () => void) => {
    const wait = lastDrawn + FLOOD_FRAME_MS - clock.now();
    const flood = sinceDrawn >= FLOOD_CHARS || linesSinceDrawn >= FLOOD_LINES;
    if (!held && !heldSelection && !(flood && wait > 0)) {
      now();
      return;
    }
    keep();
    cancel ??= clock.later(release, Math.max(0, wait));
  };

  target.refresh = (start, end, rowCount) => {
    const from = start ?? 0;
    const to = end ?? rowCount - 1;
    paced(
      () => pass(from, to, rowCount),
      () => {
        held = held
          ? { start: Math.min(held.start, from), end: Math.max(held.end, to), rowCount }
          : { start: from, end: to, rowCount };
      },
    );
  };

  if (selection && passSelection) {
    selection.handleSelectionChanged = (start, end, columnSelectMode) =>
      paced(
        () => passSelection(start, end, columnSelectMode),
        () => (heldSelection = [start, end, columnSelectMode]),
      );
  }

  return {
    parsed(chars, lines = 0) {
      sinceDrawn += chars;
      linesSinceDrawn += lines;
    },
    drawn() {
      sinceDrawn = 0;
      linesSinceDrawn = 0;
      lastDrawn = clock.now();
    },
    dispose() {
      cancel?.();
      cancel = null;
      held = null;
      heldSelection = null;
      target.refresh = pass;
      if (selection && passSelection) selection.handleSelectionChanged = passSelection;
    },
  };
}

interface TerminalInternals {
  _core?: { _renderService?: { _renderDebouncer?: RowRefresh } & Partial<SelectionRedraw> };
}

/**
 * Paces an opened emulator's drawing. The emulator has no option for it: the pacer stands in front
 * of its render debouncer, and where that is not found (another version of the emulator) the
 * emulator draws every frame as before.
 */
export function paceFrames(term: Terminal, clock: PacerClock): FramePacer | null {
  const service = (term as unknown as TerminalInternals)._core?._renderService;
  const debouncer = service?._renderDebouncer;
  if (!debouncer || typeof debouncer.refresh !== 'function') return null;
  const selection = typeof service?.handleSelectionChanged === 'function' ? (service as SelectionRedraw) : undefined;
  const pacer = paceRefresh(debouncer, clock, selection);
  const render = term.onRender(() => pacer.drawn());
  return {
    parsed: (chars, lines) => pacer.parsed(chars, lines),
    drawn: () => pacer.drawn(),
    dispose() {
      render.dispose();
      pacer.dispose();
    },
  };
}
