export { createFeedbackSlice, type FeedbackSlice } from './store/feedbackSlice';
