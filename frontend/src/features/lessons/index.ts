export { LessonChat } from './components/LessonChat';
export { mentorNotAvailable, type MentorSend, type MentorCallbacks, type MentorContext } from './lib/mentor';
