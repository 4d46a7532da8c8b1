export type { FeedbackSlice } from './store/feedbackSlice';
