export type { ExplorerSlice } from './store/explorerSlice';
