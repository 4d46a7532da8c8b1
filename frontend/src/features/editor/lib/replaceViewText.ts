// A code view takes a new text from the disk in place of its own, as little changed as the texts allow.
import type { EditorView } from '@codemirror/view';

/**
 * The view's text becomes `text`, changed only between the first and the last place where they
 * differ. The cursor keeps its line and column, and the scroller its offset, where the new text
 * still has them: the change may span most of the file (two edits far apart), and the view's
 * own keeping of its place would map both to the change's start.
 */
export function replaceViewText(view: EditorView, text: string): void {
  const { state } = view;
  const old = state.doc.toString();
  // The view holds "\n" breaks whatever the file has.
  const next = text.replace(/\r\n?/g, '\n');
  if (old === next) return;
  let from = 0;
  const shorter = Math.min(old.length, next.length);
  while (from < shorter && old.charCodeAt(from) === next.charCodeAt(from)) from++;
  let oldEnd = old.length;
  let nextEnd = next.length;
  while (oldEnd > from && nextEnd > from && old.charCodeAt(oldEnd - 1) === next.charCodeAt(nextEnd - 1)) {
    oldEnd--;
    nextEnd--;
  }
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const column = head - line.from;
  const changes = { from, to: oldEnd, insert: next.slice(from, nextEnd) };
  const doc = state.update({ changes }).newDoc;
  const target = doc.line(Math.min(line.number, doc.lines));
  const { scrollTop, scrollLeft } = view.scrollDOM;
  view.dispatch({ changes, selection: { anchor: target.from + Math.min(column, target.length) } });
  // A hidden view gets its kept scroll offsets back when it is shown again.
  if (!view.dom.isConnected) return;
  view.scrollDOM.scrollTop = scrollTop;
  view.scrollDOM.scrollLeft = scrollLeft;
  // Taken at the old offset over the new text, so the view keeps this place, not the mapped one.
  view.dispatch({ effects: view.scrollSnapshot() });
}
