// One live editor view per open file, kept between showings of its tab. The
// registry owns the views: removing an entry destroys its view, and its edits not yet
// written to the store go with it.
import { useAppStore } from '@/store';
import { dropAllPendingEdits, dropPendingEdit } from './pendingEdits';

export interface DestroyableView {
  destroy(): void;
}

export interface ViewEntry<V extends DestroyableView = DestroyableView> {
  view: V;
  langCompartment?: unknown;
  settingsCompartment?: unknown;
  /** replaces the view's text with a text read from the disk */
  takeText?: (text: string) => void;
}

const entries = new Map<string, ViewEntry>();

export function getViewEntry(path: string): ViewEntry | undefined {
  return entries.get(path);
}

export function setViewEntry(path: string, entry: ViewEntry): void {
  const previous = entries.get(path);
  if (previous && previous.view !== entry.view) previous.view.destroy();
  entries.set(path, entry);
}

export function hasViewEntry(path: string): boolean {
  return entries.has(path);
}

export function destroyEditorView(path: string): void {
  const entry = entries.get(path);
  if (!entry) return;
  entries.delete(path);
  dropPendingEdit(path);
  entry.view.destroy();
}

export function destroyAllEditorViews(): void {
  const all = [...entries.values()];
  entries.clear();
  dropAllPendingEdits();
  for (const entry of all) entry.view.destroy();
}

// A tab that leaves the store takes its view with it, whichever way it was closed: a view kept
// for a closed tab would hold its document, history and DOM until the page ends.
useAppStore.subscribe((state, previous) => {
  if (state.editorTabs === previous.editorTabs || entries.size === 0) return;
  const open = new Set(state.editorTabs.map((tab) => tab.key));
  for (const tab of previous.editorTabs) if (!open.has(tab.key)) destroyEditorView(tab.key);
});

/** The keys of the views alive now. */
export function liveEditorViews(): string[] {
  return [...entries.keys()];
}
