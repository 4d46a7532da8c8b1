export type { GitSlice } from './store/gitSlice';
export { GitPanel } from './components/GitPanel';
