// The status bar's line and column. Writing them to the store on every transaction ran every
// subscriber of the page's store once per key, inside the key's own handling; the shown view's
// cursor is written once per frame instead, and not at all when line, column and selection stay
// as they were. It is written after the frame that shows the key: the page is drawn without
// composited layers, and a frame that changed both the code view and the status bar far below it
// repainted the whole box around the two, most of the window, which cost more than the key.
import type { EditorState } from '@codemirror/state';
import { useAppStore } from '@/store';
import type { CursorInfo } from '../store/editorSlice';
import { afterNextFrame } from '@/shared/lib/afterFrame';
import { getViewEntry } from './viewCache';

interface CursorSource {
  state: EditorState;
  destroy(): void;
}

let pending: { key: string; view: CursorSource } | null = null;
let scheduled = false;

export function cursorOf(state: EditorState): CursorInfo {
  const head = state.selection.main;
  const line = state.doc.lineAt(head.head);
  return { line: line.number, col: head.head - line.from + 1, selected: head.to - head.from };
}

function sameCursor(a: CursorInfo | null, b: CursorInfo): boolean {
  return a !== null && a.line === b.line && a.col === b.col && a.selected === b.selected;
}

/** Writes the tab's cursor to the store now, if its view is still the shown one. */
function publish(key: string, view: CursorSource): void {
  const store = useAppStore.getState();
  // A tab closed or switched away from meanwhile has no say over the status bar.
  if (store.activeEditorTab !== key || getViewEntry(key)?.view !== view) return;
  const info = cursorOf(view.state);
  if (!sameCursor(store.cursorInfo, info)) store.setCursorInfo(info);
}

function run(): void {
  scheduled = false;
  const next = pending;
  pending = null;
  if (next) publish(next.key, next.view);
}

/** Notes that the tab's view moved its cursor or changed its text; the store follows by the next frame. */
export function noteCursor(key: string, view: CursorSource): void {
  pending = { key, view };
  if (scheduled) return;
  scheduled = true;
  afterNextFrame(run, 100);
}

/** Writes the tab's cursor now (a view just shown), dropping any report still waiting. */
export function showCursor(key: string, view: CursorSource): void {
  pending = null;
  publish(key, view);
}
