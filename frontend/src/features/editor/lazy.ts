// The editor's views, loaded on first use: CodeMirror and its languages come with them.
export { EditorPanel } from './components/EditorPanel';
export { FileSearch } from './components/FileSearch';
