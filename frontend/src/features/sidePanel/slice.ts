export { createExplorerSlice, type ExplorerSlice, type SidebarTab } from './store/sidePanelSlice';
