export {
  clampMentorWidth,
  MENTOR_DEFAULT_WIDTH,
  MENTOR_MAX_WIDTH,
  MENTOR_MIN_WIDTH,
  type ChatSlice,
} from './store/chatSlice';
export {
  isAbortError,
  mentorRequestBody,
  NoSessionError,
  sendMentorMessage,
  type ChatContext,
  type MentorUsage,
  type StreamCallbacks,
} from './lib/mentorApi';
