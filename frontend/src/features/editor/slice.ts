export { createEditorSlice, type EditorSlice } from './store/editorSlice';
