export type { CursorInfo, EditorSlice, EditorTab } from './store/editorSlice';
export { editorTabKey, isDirty } from './store/editorSlice';
export { destroyAllEditorViews, destroyEditorView } from './lib/viewCache';
export { saveEditorTab, unsavedEditorTabs } from './lib/saveTab';
export { UnsavedDialog } from './components/UnsavedDialog';
export { EditorStatusBar } from './components/EditorStatusBar';
export { prefetchLanguageOf } from './lib/prefetchLanguage';
export { EditorDiskWatch } from './components/EditorDiskWatch';
