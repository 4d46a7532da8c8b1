export { createProjectSlice, type ProjectSlice } from './store/projectSlice';
