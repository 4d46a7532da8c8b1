export { createEditorSlice, type EditorSlice, type EditorTab, type CursorInfo } from './store/editorSlice';
export { destroyAllEditorViews, destroyEditorView } from './lib/viewCache';
