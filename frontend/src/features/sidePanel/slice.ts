export { createSidePanelSlice, type SidePanelSlice, type SidebarTab } from './store/sidePanelSlice';
