export { createActivitySlice, type ActivitySlice } from './store/activitySlice';
