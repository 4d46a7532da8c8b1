export type { CursorInfo, EditorSlice, EditorTab } from './store/editorSlice';
export { destroyAllEditorViews, destroyEditorView } from './lib/viewCache';
