export { createExplorerSlice, type ExplorerSlice } from './store/explorerSlice';
