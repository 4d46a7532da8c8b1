export type { ExplorerSlice } from './store/sidePanelSlice';
export { ActivityBar } from './components/ActivityBar';
