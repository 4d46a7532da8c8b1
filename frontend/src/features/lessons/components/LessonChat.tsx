import { Fragment, useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { FileText, Play, Send } from 'lucide-react';
import { useAppStore } from '@/store';
import { t } from '@/shared/i18n';
import { kindAndMessageOf } from '@/shared/lib/errors';
import { CenteredSign, Spinner } from '@/shared/components/ScreenStates';
import { currentToken } from '@/shared/lib/api';
import {
  fetchLessonContent,
  fetchNextLesson,
  lessonAction,
  type ArtifactDefinition,
  type LessonContent,
  type QuizQuestion,
} from '../api';
import { mentorNotAvailable, type MentorSend } from '../mentor';

type Widget =
  | { kind: 'video'; url: string; thumbnail?: string }
  | { kind: 'quiz'; questions: QuizQuestion[] }
  | { kind: 'artifact'; definition: ArtifactDefinition }
  | { kind: 'term'; term: string; definition: string; etymology?: string };
interface Action {
  label: string;
  value: string;
  variant?: 'primary' | 'secondary';
}
interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  widget?: Widget;
  actions?: Action[];
}
type Phase = 'intro' | 'learning' | 'quiz' | 'artifact';

const newId = () => `msg-${Date.now()}-${Math.random()}`;
const msg = (role: ChatMessage['role'], content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: newId(),
  role,
  content,
  ...extra,
});

/** Bold for **runs**, a line break at each line feed; nothing else is markup. */
export function formatText(text: string): ReactNode[] {
  return text.split(/(\*\*[^*]+\*\*)/g).map((part, i) => {
    if (/^\*\*[^*]+\*\*$/.test(part)) return <strong key={i}>{part.slice(2, -2)}</strong>;
    const lines = part.split('\n');
    return (
      <Fragment key={i}>
        {lines.map((line, j) => (
          <Fragment key={j}>
            {j > 0 && <br />}
            {line}
          </Fragment>
        ))}
      </Fragment>
    );
  });
}

const requiredArtifacts = (l: LessonContent | null) =>
  Array.isArray(l?.artifacts) ? l.artifacts.filter((a) => a && a.optional !== true) : [];
const questionsOf = (l: LessonContent | null) => (Array.isArray(l?.quiz) ? l.quiz : []);

export function LessonChat({ sendMentor = mentorNotAvailable }: { sendMentor?: MentorSend }) {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  // undefined: still asking the hosted client; null: no session.
  const [token, setToken] = useState<string | null | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [allComplete, setAllComplete] = useState(false);
  const [lesson, setLesson] = useState<LessonContent | null>(null);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [streaming, setStreaming] = useState(false);
  const [answer, setAnswer] = useState('');
  const [input, setInput] = useState('');
  const phase = useRef<Phase>('intro');
  const quizDone = useRef(false);
  const artifactsDone = useRef(false);
  const lessonRef = useRef<LessonContent | null>(null);
  const streamingRef = useRef(false);
  const answerRef = useRef('');
  const alive = useRef(true);
  const endRef = useRef<HTMLDivElement>(null);

  const add = useCallback((...m: ChatMessage[]) => {
    if (alive.current) setMessages((list) => [...list, ...m]);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!userId) return;
    setToken(undefined);
    void currentToken().then((tk) => {
      if (alive.current) setToken(tk);
    });
  }, [userId]);

  const loadLesson = useCallback(
    async (moduleSlug: string, lessonSlug: string, tk: string) => {
      setLoading(true);
      phase.current = 'intro';
      quizDone.current = false;
      artifactsDone.current = false;
      try {
        const data = await fetchLessonContent(moduleSlug, lessonSlug, tk);
        if (!alive.current) return;
        const l = data?.lesson;
        if (!l || typeof l !== 'object') throw new Error('the answer holds no lesson');
        lessonRef.current = l;
        setLesson(l);
        void lessonAction(tk, 'startLesson', { moduleSlug, lessonSlug }).catch(() => undefined);
        const first: ChatMessage[] = [msg('system', `**УРОК ${l.number}**\n\n${l.title}`)];
        if (l.videoUrl) first.push(msg('assistant', 'Посмотри видео-урок:', { widget: { kind: 'video', url: l.videoUrl, thumbnail: l.videoThumbnail } }));
        first.push(msg('assistant', `Привет! Сегодня разберём тему **«${l.title}»**. Это урок ${l.number} — поехали!`));
        if (l.goal)
          first.push(
            msg('assistant', `**ЦЕЛЬ**\n\n${l.goal}`, {
              actions: [
                { label: 'Понял →', value: 'continue_learning', variant: 'primary' },
                { label: 'Не понял', value: 'explain_simpler', variant: 'secondary' },
              ],
            }),
          );
        setMessages(first);
        const qr = data.quizResult;
        if (qr && typeof qr.score === 'number' && qr.score === qr.total) quizDone.current = true;
      } catch (err) {
        add(msg('system', `Ошибка: ${kindAndMessageOf(err)}`));
      } finally {
        if (alive.current) setLoading(false);
      }
    },
    [add],
  );

  const goNext = useCallback(
    async (tk: string, atStart: boolean) => {
      if (atStart) setLoading(true);
      try {
        const data = await fetchNextLesson(tk);
        if (!alive.current) return;
        if (data?.allComplete === true) {
          if (atStart) setAllComplete(true);
        } else if (data?.next) {
          await loadLesson(data.next.moduleSlug, data.next.lessonSlug, tk);
        }
      } catch {
        // Nothing to show: the conversation stays as it is.
      } finally {
        if (atStart && alive.current) setLoading(false);
      }
    },
    [loadLesson],
  );

  useEffect(() => {
    if (token === undefined) return;
    if (token === null) {
      // No session: stop waiting instead of spinning for ever.
      setLoading(false);
      return;
    }
    void goNext(token, true);
  }, [token, goNext]);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, answer]);

  const offerAfterExplanation = useCallback(() => {
    const l = lessonRef.current;
    if (questionsOf(l).length > 0 && !quizDone.current)
      add(msg('assistant', 'Готов проверить знания?', { actions: [{ label: '❓ Квиз →', value: 'start_quiz', variant: 'primary' }] }));
    else if (requiredArtifacts(l).length > 0 && !artifactsDone.current)
      add(msg('assistant', 'Перейдём к практике?', { actions: [{ label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }] }));
  }, [add]);

  /** Sends to the mentor; resolves once the answer has ended (true) or was not started (false). */
  const ask = useCallback(
    async (text: string): Promise<boolean> => {
      const l = lessonRef.current;
      if (!token || !l || streamingRef.current) return false;
      streamingRef.current = true;
      setStreaming(true);
      answerRef.current = '';
      setAnswer('');
      const abort = new AbortController();
      const finish = () => {
        streamingRef.current = false;
        answerRef.current = '';
        if (alive.current) {
          setAnswer('');
          setStreaming(false);
        }
      };
      let ended = false;
      try {
        await sendMentor(
          text,
          token,
          {
            onText: (piece) => {
              answerRef.current += piece;
              if (alive.current) setAnswer(answerRef.current);
            },
            onThinking: () => undefined,
            onDone: () => {
              if (ended) return;
              ended = true;
              const full = answerRef.current;
              if (full) add(msg('assistant', full));
              finish();
              if (phase.current === 'learning') setTimeout(() => alive.current && offerAfterExplanation(), 800);
            },
            onError: (message) => {
              if (ended) return;
              ended = true;
              add(msg('system', `Ошибка: ${message}`));
              finish();
            },
          },
          { moduleSlug: l.moduleSlug, lessonSlug: l.slug },
          abort.signal,
        );
      } catch (err) {
        if (!ended) {
          ended = true;
          // A refused, failed or aborted request keeps what had arrived and adds no line of its own;
          // only an error the server sends inside the stream is shown.
          const partial = answerRef.current;
          if (partial) add(msg('assistant', partial));
          console.warn('[LessonChat] mentor request failed:', err);
          finish();
        }
      }
      if (!ended) finish();
      return true;
    },
    [token, sendMentor, add, offerAfterExplanation],
  );

  const presentQuiz = useCallback(() => {
    const l = lessonRef.current;
    const qs = questionsOf(l);
    if (qs.length === 0) {
      quizDone.current = true;
      return;
    }
    phase.current = 'quiz';
    add(msg('assistant', 'Проверим, как ты усвоил материал! 🧠', { widget: { kind: 'quiz', questions: qs } }));
  }, [add]);

  const presentArtifacts = useCallback(() => {
    const req = requiredArtifacts(lessonRef.current);
    if (req.length === 0) {
      artifactsDone.current = true;
      return;
    }
    phase.current = 'artifact';
    add(...req.map((d) => msg('assistant', 'Время практики! 🛠', { widget: { kind: 'artifact', definition: d } })));
  }, [add]);

  const onAction = useCallback(
    (value: string) => {
      const l = lessonRef.current;
      if (!token || !l) return;
      switch (value) {
        case 'continue_learning': {
          add(msg('user', 'Понял, продолжай!'));
          phase.current = 'learning';
          const terms = (Array.isArray(l.explanation) ? l.explanation : []).filter((b) => b?.type === 'term');
          add(
            ...terms.map((b) => {
              const v = (b.value ?? {}) as { term?: unknown; definition?: unknown; etymology?: unknown };
              return msg('assistant', '', {
                widget: {
                  kind: 'term',
                  term: String(v.term ?? ''),
                  definition: String(v.definition ?? ''),
                  etymology: typeof v.etymology === 'string' ? v.etymology : undefined,
                },
              });
            }),
          );
          void ask('Объясни мне основные концепции этого урока простым языком.');
          break;
        }
        case 'explain_simpler':
          add(msg('user', 'Не понял, объясни проще.'));
          void ask('Не понял цель урока. Объясни проще, простыми словами.');
          break;
        case 'start_quiz':
          presentQuiz();
          break;
        case 'start_artifact':
          presentArtifacts();
          break;
        case 'next_lesson':
          void goNext(token, false);
          break;
      }
    },
    [token, add, ask, presentQuiz, presentArtifacts, goNext],
  );

  const onQuizComplete = useCallback(
    (score: number, total: number) => {
      const l = lessonRef.current;
      quizDone.current = true;
      if (token && l)
        void lessonAction(token, 'saveQuiz', { moduleSlug: l.moduleSlug, lessonSlug: l.slug, score, total, answers: {} }).catch(() => undefined);
      if (score === total) {
        const action: Action =
          requiredArtifacts(l).length > 0
            ? { label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }
            : { label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' };
        add(msg('assistant', `Отлично! **${score}/${total}** — ты всё знаешь! 🎉`, { actions: [action] }));
      } else {
        add(
          msg('assistant', `**${score}/${total}** — неплохо, но нужно 100%. Попробуй ещё раз!`, {
            actions: [{ label: 'Повторить квиз', value: 'start_quiz', variant: 'secondary' }],
          }),
        );
      }
    },
    [token, add],
  );

  const onSubmitArtifact = useCallback(
    async (text: string) => {
      add(msg('user', text));
      artifactsDone.current = true;
      await ask(text);
      add(
        msg('assistant', 'Задание отправлено на проверку! 📝', {
          actions: [{ label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' }],
        }),
      );
    },
    [add, ask],
  );

  function onSubmit(e: FormEvent) {
    e.preventDefault();
    const text = input.trim();
    if (!text || streaming) return;
    add(msg('user', text));
    setInput('');
    void ask(text);
  }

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
            <MessageView key={m.id} m={m} busy={streaming} onAction={onAction} onQuizComplete={onQuizComplete} onSubmitArtifact={onSubmitArtifact} />
          ))}
          {streaming && (
            <div className="flex gap-2">
              <MentorAvatar />
              <div data-testid="mentor-answer" className="max-w-[85%] rounded-xl bg-m-bg-surface px-3 py-2 text-[13px] text-m-text">
                {answer ? formatText(answer) : <span className="animate-pulse">• • •</span>}
              </div>
            </div>
          )}
          <div ref={endRef} />
        </div>
      </div>
      <form onSubmit={onSubmit} className="flex gap-2 border-t border-m-border px-6 py-3">
        <input
          value={input}
          onChange={(e) => setInput(e.target.value)}
          disabled={streaming}
          placeholder={t('askQuestion')}
          className="flex-1 rounded-md border border-m-border bg-transparent px-3 py-2 text-[13px] text-m-text"
        />
        <button type="submit" aria-label="send" disabled={streaming || !input.trim()} className="text-m-accent disabled:opacity-40">
          <Send className="size-4" />
        </button>
      </form>
    </div>
  );
}

function MentorAvatar() {
  return (
    <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-m-accent/20 text-[12px] font-semibold text-m-accent">M</span>
  );
}

function MessageView({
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
      <div data-testid="user-message" className="ml-auto max-w-[80%] rounded-xl bg-m-accent/15 px-3 py-2 text-[13px] text-m-text">
        {formatText(m.content)}
      </div>
    );
  return (
    <div className="flex gap-2">
      <MentorAvatar />
      <div data-testid="assistant-message" className="flex max-w-[85%] flex-col gap-2">
        {m.content && <div className="rounded-xl bg-m-bg-surface px-3 py-2 text-[13px] text-m-text">{formatText(m.content)}</div>}
        {m.widget?.kind === 'video' && <VideoWidget url={m.widget.url} thumbnail={m.widget.thumbnail} />}
        {m.widget?.kind === 'term' && (
          <div data-testid="term" className="rounded-xl border border-m-border px-3 py-2 text-[13px]">
            <div className="font-bold text-m-text">{m.widget.term}</div>
            {m.widget.etymology && <div className="text-[11px] italic text-m-text-dim">{m.widget.etymology}</div>}
            <div className="text-m-text-secondary">{m.widget.definition}</div>
          </div>
        )}
        {m.widget?.kind === 'quiz' && <QuizWidget questions={m.widget.questions} onComplete={onQuizComplete} />}
        {m.widget?.kind === 'artifact' && <ArtifactWidget definition={m.widget.definition} onSubmit={onSubmitArtifact} />}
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

function VideoWidget({ url, thumbnail }: { url: string; thumbnail?: string }) {
  const [poster, setPoster] = useState(Boolean(thumbnail));
  const ref = useRef<HTMLVideoElement>(null);
  return (
    <div className="relative w-[420px] max-w-full overflow-hidden rounded-xl bg-black">
      {poster && (
        <button
          type="button"
          data-testid="video-poster"
          onClick={() => {
            setPoster(false);
            void ref.current?.play?.()?.catch?.(() => undefined);
          }}
          className="relative block aspect-video w-full"
        >
          {/* The frame keeps the video's shape, so the play badge stays a target when the image fails. */}
          <img src={thumbnail} alt="" className="size-full object-cover" />
          <span className="absolute inset-0 m-auto flex size-12 items-center justify-center rounded-full bg-black/60">
            <Play className="size-6 text-white" />
          </span>
          <span className="absolute bottom-2 left-2 text-[10px] font-semibold text-white">ВИДЕО-УРОК</span>
        </button>
      )}
      <video ref={ref} data-testid="lesson-video" src={url} poster={thumbnail} controls preload="metadata" className={poster ? 'hidden' : 'w-full'} />
    </div>
  );
}

function QuizWidget({ questions, onComplete }: { questions: QuizQuestion[]; onComplete: (score: number, total: number) => void }) {
  const [index, setIndex] = useState(0);
  const [chosen, setChosen] = useState<number | null>(null);
  const [showExplanation, setShowExplanation] = useState(false);
  const score = useRef(0);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const q = questions[index];
  if (!q) return null;
  const options = Array.isArray(q.options) ? q.options : [];

  function choose(i: number) {
    if (chosen !== null) return;
    setChosen(i);
    if (i === q.correctIndex) score.current += 1;
    timers.current.push(
      setTimeout(() => {
        setShowExplanation(true);
        timers.current.push(
          setTimeout(() => {
            if (index + 1 < questions.length) {
              setIndex(index + 1);
              setChosen(null);
              setShowExplanation(false);
            } else {
              onComplete(score.current, questions.length);
            }
          }, 1500),
        );
      }, 400),
    );
  }

  return (
    <div data-testid="quiz" className="rounded-xl border border-m-border p-3 text-[13px]">
      <div className="text-[11px] text-m-text-dim">
        Вопрос {index + 1} из {questions.length}
      </div>
      <div className="my-2 text-m-text">{q.question}</div>
      <div className="flex flex-col gap-1">
        {options.map((o, i) => {
          const state = chosen === null ? '' : i === q.correctIndex ? 'correct' : i === chosen ? 'wrong' : '';
          return (
            <button
              key={i}
              type="button"
              disabled={chosen !== null}
              data-state={state || undefined}
              onClick={() => choose(i)}
              className={`rounded-md border px-3 py-1.5 text-left ${
                state === 'correct' ? 'border-green-500 text-green-300' : state === 'wrong' ? 'border-red-500 text-red-300' : 'border-m-border text-m-text'
              }`}
            >
              {state === 'correct' ? '✓ ' : state === 'wrong' ? '✗ ' : ''}
              {o}
            </button>
          );
        })}
      </div>
      {showExplanation && q.explanation && <div data-testid="quiz-explanation" className="mt-2 text-[12px] text-m-text-secondary">{q.explanation}</div>}
    </div>
  );
}

function ArtifactWidget({ definition, onSubmit }: { definition: ArtifactDefinition; onSubmit: (text: string) => void }) {
  const [text, setText] = useState('');
  const rubric = Array.isArray(definition.rubric) ? definition.rubric : [];
  return (
    <div data-testid="artifact" className="rounded-xl border border-m-border p-3 text-[13px]">
      <div className="flex items-center gap-2 font-semibold text-m-text">
        <FileText className="size-4" />
        {definition.title}
      </div>
      <p className="my-1 text-m-text-secondary">{definition.description}</p>
      {rubric.length > 0 && (
        <div className="my-2 rounded-md bg-m-bg-elevated p-2 text-[12px]">
          <div className="font-semibold">Критерии оценки</div>
          {rubric.map((c, i) => (
            <div key={i}>• {c}</div>
          ))}
        </div>
      )}
      <textarea
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Напиши свой ответ..."
        className="w-full rounded-md border border-m-border bg-transparent p-2 text-m-text"
      />
      <button
        type="button"
        disabled={!text.trim()}
        onClick={() => onSubmit(text.trim())}
        className="mt-2 rounded-md bg-green-500/20 px-3 py-1.5 text-[12px] text-green-300 disabled:opacity-40"
      >
        Отправить на проверку
      </button>
    </div>
  );
}
