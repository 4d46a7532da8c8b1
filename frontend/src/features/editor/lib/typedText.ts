import { EditorView } from '@codemirror/view';

/**
 * Plain typed text goes into the document as the editor's own transaction, not as the web view's
 * edit of the contenteditable that the editor then reads back: WebKit keeps an undo step, with the
 * nodes it replaced, for each edit of its own, for as long as the page lives (the editor has its
 * own history and never uses them), so a day of typing was memory never given back. Composition
 * (dead keys, input methods) stays the web view's, as the editor expects.
 */
export const typedTextAsTransaction = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' || event.isComposing || view.composing || !event.data) return false;
    // A read-only tab keeps the editor's own handling, which takes no text.
    if (view.state.readOnly) return false;
    const text = event.data;
    const { from, to } = view.state.selection.main;
    event.preventDefault();
    const insert = () =>
      view.state.update(view.state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true });
    if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, insert)))
      view.dispatch(insert());
    return true;
  },
});
