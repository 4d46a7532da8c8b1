export { projectNameFromPath, MAX_RECENT_PROJECTS, type ProjectSlice } from './store/projectSlice';
