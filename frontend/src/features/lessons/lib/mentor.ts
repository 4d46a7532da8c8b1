// The mentor as the lesson player uses it: a send function handed in, so the player does not
// depend on which streaming client carries the answer.
import { t } from '@/shared/i18n';

export interface MentorCallbacks {
  onText: (piece: string) => void;
  onThinking?: (piece: string) => void;
  onDone: () => void;
  onError: (message: string) => void;
}
export interface MentorContext {
  moduleSlug: string;
  lessonSlug: string;
}
/** Resolves when the answer has ended; rejects when the request is refused or fails. */
export type MentorSend = (
  text: string,
  token: string,
  callbacks: MentorCallbacks,
  context: MentorContext,
  signal: AbortSignal,
) => Promise<void>;

/** Until the mentor's streaming client is wired in: every request fails with that message. */
export const mentorNotAvailable: MentorSend = async () => {
  throw new Error(t('lessonMentorUnavailable'));
};
