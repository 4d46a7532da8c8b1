export { projectNameFromPath, MAX_RECENT_PROJECTS, type ProjectSlice } from './store/projectSlice';
export { EmptyState, parentOf } from './components/EmptyState';
export { ProjectSwitcher, type ProjectSwitcherProps } from './components/ProjectSwitcher';
