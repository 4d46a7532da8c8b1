// A code view is the source of its tab's text. Copying the whole document into the store on
// every key made typing in a large file cost a copy of the file per key, so the store's copy
// follows the view once the frame after the edits has been drawn, and whoever needs the exact
// text (a save, a close, the unsaved-changes question) brings it up to date first.

import { afterNextFrame } from '@/shared/lib/afterFrame';

const pending = new Map<string, () => void>();
let scheduled = false;

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  afterNextFrame(() => {
    scheduled = false;
    flushPendingEdits();
  }, 200);
}

/** Notes that the tab's view changed; `sync` writes the view's current text to the store. */
export function noteEdit(key: string, sync: () => void): void {
  pending.set(key, sync);
  schedule();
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
