import type { ChatMessage } from '../lib/lessonChat';
import { ArtifactWidget } from './ArtifactWidget';
import { formatText } from './formatText';
import { QuizWidget } from './QuizWidget';
import { VideoWidget } from './VideoWidget';

export function MentorAvatar() {
  return (
    <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-m-accent/20 text-[12px] font-semibold text-m-accent">
      M
    </span>
  );
}

/** One line of the lesson conversation: the learner's, the mentor's with its widget and buttons, or the system's. */
export function MessageView({
  m,
  busy,
  onAction,
  onQuizComplete,
  onSubmitArtifact,
}: {
  m: ChatMessage;
  busy: boolean;
  onAction: (v: string) => void;
  onQuizComplete: (score: number, total: number) => void;
  onSubmitArtifact: (text: string) => void;
}) {
  if (m.role === 'system')
    return (
      <div data-testid="system-line" className="py-1 text-center text-[12px] text-m-text-secondary">
        {formatText(m.content)}
      </div>
    );
  if (m.role === 'user')
    return (
      <div
        data-testid="user-message"
        className="ml-auto max-w-[80%] rounded-xl bg-m-accent/15 px-3 py-2 text-[13px] text-m-text"
      >
        {formatText(m.content)}
      </div>
    );
  return (
    <div className="flex gap-2">
      <MentorAvatar />
      <div data-testid="assistant-message" className="flex max-w-[85%] flex-col gap-2">
        {m.content && (
          <div className="rounded-xl bg-m-bg-surface px-3 py-2 text-[13px] text-m-text">{formatText(m.content)}</div>
        )}
        {m.widget?.kind === 'video' && <VideoWidget url={m.widget.url} thumbnail={m.widget.thumbnail} />}
        {m.widget?.kind === 'term' && (
          <div data-testid="term" className="rounded-xl border border-m-border px-3 py-2 text-[13px]">
            <div className="font-bold text-m-text">{m.widget.term}</div>
            {m.widget.etymology && <div className="text-[11px] italic text-m-text-dim">{m.widget.etymology}</div>}
            <div className="text-m-text-secondary">{m.widget.definition}</div>
          </div>
        )}
        {m.widget?.kind === 'quiz' && <QuizWidget questions={m.widget.questions} onComplete={onQuizComplete} />}
        {m.widget?.kind === 'artifact' && (
          <ArtifactWidget definition={m.widget.definition} onSubmit={onSubmitArtifact} />
        )}
        {m.actions && m.actions.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {m.actions.map((a) => (
              <button
                key={a.value}
                type="button"
                disabled={busy}
                onClick={() => onAction(a.value)}
                className={`rounded-md px-3 py-1.5 text-[12px] disabled:opacity-40 ${
                  a.variant === 'primary' ? 'bg-green-500/20 text-green-300' : 'bg-m-bg-elevated text-m-text-secondary'
                }`}
              >
                {a.label}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
