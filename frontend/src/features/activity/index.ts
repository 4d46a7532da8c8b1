export { MAX_ACTIVITY_ENTRIES, type ActivityEntry, type ActivitySlice, type ActivityType } from './store/activitySlice';
export { ActivityPanel } from './components/ActivityPanel';
