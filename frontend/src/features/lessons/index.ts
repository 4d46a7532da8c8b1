export { LessonChat } from './components/LessonChat';
export { mentorNotAvailable, type MentorSend, type MentorCallbacks, type MentorContext } from './mentor';
export { authFetch, currentToken, segment, ApiError } from './api';
