// A code view is the source of its tab's text. Copying the whole document into the store on
// every key made typing in a large file cost a copy of the file per key, so the store's copy
// follows the view once the frame after the edits has been drawn, and whoever needs the exact
// text (a save, a close, the unsaved-changes question) brings it up to date first. A large text
// is copied once the typing pauses, unless the copy may change the tab's unsaved mark.

import { afterNextFrame } from './afterFrame';

/** How long the keys of a large text must pause before the store's copy follows them. */
const QUIET_MS = 300;

const pending = new Map<string, () => void>();
let scheduled = false;
let quietTimer: ReturnType<typeof setTimeout> | null = null;

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  afterNextFrame(() => {
    scheduled = false;
    flushPendingEdits();
  }, 200);
}

function scheduleQuiet(): void {
  if (quietTimer !== null) clearTimeout(quietTimer);
  quietTimer = setTimeout(() => {
    quietTimer = null;
    flushPendingEdits();
  }, QUIET_MS);
}

/**
 * Notes that the tab's view changed; `sync` writes the view's current text to the store, after
 * the next frame, or once the edits pause when `soon` is false.
 */
export function noteEdit(key: string, sync: () => void, soon = true): void {
  pending.set(key, sync);
  if (soon) schedule();
  else scheduleQuiet();
}

/** Writes every view's unwritten edits to the store now. */
export function flushPendingEdits(): void {
  if (pending.size === 0) return;
  const syncs = [...pending.values()];
  pending.clear();
  for (const sync of syncs) sync();
}

/** Forgets a tab's unwritten edits: its view is gone. */
export function dropPendingEdit(key: string): void {
  pending.delete(key);
}

/** Forgets every unwritten edit: all views are gone. */
export function dropAllPendingEdits(): void {
  pending.clear();
}
