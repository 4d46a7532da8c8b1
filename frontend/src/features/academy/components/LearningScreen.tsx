import type { AppMode } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { LeaderboardScreen } from '@/features/leaderboard';
import { FeedScreen } from '@/features/feed';
import { ProgressDashboard } from '@/features/progress';
import { StudentProjectsScreen } from '@/features/studentProjects';
import { LessonChat, type MentorSend } from '@/features/lessons';
import { sendMentorMessage } from '@/features/chat';

// The lesson player's mentor is the mentor's own streaming client.
const lessonMentor: MentorSend = (text, token, callbacks, context, signal) =>
  sendMentorMessage(
    text,
    token,
    {
      onToken: callbacks.onText,
      onThinking: (piece) => callbacks.onThinking?.(piece),
      onDone: () => callbacks.onDone(),
      onError: callbacks.onError,
    },
    signal,
    { moduleSlug: context.moduleSlug, lessonSlug: context.lessonSlug },
  );

/** The screen of a learning mode; a build without sign-in says so instead. */
export function LearningScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  return (
    <div data-testid={`learning-${mode}`} className="flex h-full w-full items-center justify-center">
      {SUPABASE_URL === '' ? (
        <p className="text-[13px] text-m-text-dim">{t('signInNotConfigured')}</p>
      ) : (
        <ModeScreen mode={mode} />
      )}
    </div>
  );
}

function ModeScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  switch (mode) {
    case 'home':
      return <LessonChat sendMentor={lessonMentor} />;
    case 'projects':
      return <StudentProjectsScreen />;
    case 'progress':
      return <ProgressDashboard />;
    case 'feed':
      return <FeedScreen />;
    case 'leaderboard':
      return <LeaderboardScreen />;
  }
}
