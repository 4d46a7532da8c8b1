export type { FeedbackSlice } from './store/feedbackSlice';
export { BugReportDialog } from './components/BugReportDialog';
