export type { SidePanelSlice } from './store/sidePanelSlice';
export { ActivityBar } from './components/ActivityBar';
