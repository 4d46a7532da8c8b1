export { createGitSlice, type GitSlice } from './store/gitSlice';
