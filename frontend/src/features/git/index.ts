export type { GitSlice } from './store/gitSlice';
