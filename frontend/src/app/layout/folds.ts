// Which open areas the workspace row has folded for want of room, for the title bar's buttons:
// a folded area's button is not shown pressed, and pressing it brings the area back instead of
// closing what the user cannot see.
import { useSyncExternalStore } from 'react';
import type { FoldableArea } from './widths';

let folded: readonly FoldableArea[] = [];
let raise: ((area: FoldableArea) => void) | null = null;
const listeners = new Set<() => void>();

/** Set by the project layout as it draws; cleared when it goes. */
export function publishFolds(next: readonly FoldableArea[], raiser: ((area: FoldableArea) => void) | null): void {
  raise = raiser;
  if (next.length === folded.length && next.every((area, i) => area === folded[i])) return;
  folded = [...next];
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useFolded(area: FoldableArea): boolean {
  return useSyncExternalStore(subscribe, () => folded.includes(area));
}

/** Brings a folded area back, others giving way; false when it was not folded. */
export function unfold(area: FoldableArea): boolean {
  if (!folded.includes(area) || !raise) return false;
  raise(area);
  return true;
}
