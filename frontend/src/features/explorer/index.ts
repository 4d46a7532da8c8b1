export type { ExplorerSlice } from './store/explorerSlice';
export { ActivityBar } from './components/ActivityBar';
