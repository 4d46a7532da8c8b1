import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Send } from 'lucide-react';
import { t } from '@/shared/i18n';
import { CenteredSign, Spinner } from '@/shared/components/ScreenStates';
import { mentorNotAvailable, type MentorSend } from '../lib/mentor';
import { useLessonChat } from '../useLessonChat';
import { formatText } from './formatText';
import { MentorAvatar, MessageView } from './MessageView';

export function LessonChat({ sendMentor = mentorNotAvailable }: { sendMentor?: MentorSend }) {
  const { userId, token, state, onAction, onQuizComplete, onSubmitArtifact, onSend } = useLessonChat(sendMentor);
  const { loading, allComplete, lesson, messages, streaming, answer } = state;
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, answer]);

  if (!userId) return <CenteredSign testId="lessons-signin" sign="📚" text={t('signInLessons')} />;
  if (token === null && !loading) return <CenteredSign testId="lessons-signin" sign="📚" text={t('signInLessons')} />;
  if (loading) return <Spinner />;
  if (allComplete) return <CenteredSign testId="lessons-complete" sign="🎉" text="Все уроки пройдены!" />;

  return (
    <div data-testid="lesson-chat" className="flex h-full w-full flex-col">
      {lesson && (
        <header className="border-b border-m-border px-6 py-3">
          <div className="text-[10px] uppercase tracking-wider text-m-text-dim">УРОК {lesson.number}</div>
          <div className="text-[14px] font-semibold text-m-text">{lesson.title}</div>
        </header>
      )}
      <div className="flex-1 overflow-y-auto px-6 py-4">
        <div className="mx-auto flex max-w-3xl flex-col gap-3">
          {messages.map((m) => (
            <MessageView
              key={m.id}
              m={m}
              busy={streaming}
              onAction={onAction}
              onQuizComplete={onQuizComplete}
              onSubmitArtifact={onSubmitArtifact}
            />
          ))}
          {streaming && <MentorAnswer answer={answer} />}
          <div ref={endRef} />
        </div>
      </div>
      <AskForm busy={streaming} onSend={onSend} />
    </div>
  );
}

/** The mentor's answer while it arrives. */
function MentorAnswer({ answer }: { answer: string }) {
  return (
    <div className="flex gap-2">
      <MentorAvatar />
      <div
        data-testid="mentor-answer"
        className="max-w-[85%] rounded-xl bg-m-bg-surface px-3 py-2 text-[13px] text-m-text"
      >
        {answer ? formatText(answer) : <span className="animate-pulse">• • •</span>}
      </div>
    </div>
  );
}

/** The learner's own question to the mentor; closed while an answer arrives. */
function AskForm({ busy, onSend }: { busy: boolean; onSend: (text: string) => void }) {
  const [input, setInput] = useState('');

  function onSubmit(e: FormEvent) {
    e.preventDefault();
    const text = input.trim();
    if (!text || busy) return;
    setInput('');
    onSend(text);
  }

  return (
    <form onSubmit={onSubmit} className="flex gap-2 border-t border-m-border px-6 py-3">
      <input
        value={input}
        onChange={(e) => setInput(e.target.value)}
        disabled={busy}
        placeholder={t('askQuestion')}
        className="flex-1 rounded-md border border-m-border bg-transparent px-3 py-2 text-[13px] text-m-text"
      />
      <button
        type="submit"
        aria-label="send"
        disabled={busy || !input.trim()}
        className="text-m-accent disabled:opacity-40"
      >
        <Send className="size-4" />
      </button>
    </form>
  );
}
