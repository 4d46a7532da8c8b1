// The lesson conversation as pure state: each step of the lesson (a loaded lesson, a button,
// a quiz result, a piece of the mentor's answer) is an event, and `lessonChat` gives the next state.
// The requests these steps make are run by `useLessonChat`.
import type { ArtifactDefinition, LessonContent, QuizQuestion } from './api';

export type Widget =
  | { kind: 'video'; url: string; thumbnail?: string }
  | { kind: 'quiz'; questions: QuizQuestion[] }
  | { kind: 'artifact'; definition: ArtifactDefinition }
  | { kind: 'term'; term: string; definition: string; etymology?: string };
export interface Action {
  label: string;
  value: string;
  variant?: 'primary' | 'secondary';
}
export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  widget?: Widget;
  actions?: Action[];
}
export type Phase = 'intro' | 'learning' | 'quiz' | 'artifact';

export interface LessonChatState {
  loading: boolean;
  allComplete: boolean;
  lesson: LessonContent | null;
  messages: ChatMessage[];
  phase: Phase;
  quizDone: boolean;
  artifactsDone: boolean;
  /** a mentor answer is on its way */
  streaming: boolean;
  /** what has arrived of it */
  answer: string;
  /** the number of the next message, for its key */
  nextId: number;
}

export type LessonEvent =
  | { type: 'noSession' }
  | { type: 'nextLessonAsked'; atStart: boolean }
  | { type: 'allComplete'; atStart: boolean }
  | { type: 'nextLessonSettled'; atStart: boolean }
  | { type: 'lessonAsked' }
  | { type: 'lessonLoaded'; lesson: LessonContent; quizResult?: { score: number; total: number } | null }
  | { type: 'lessonFailed'; error: string }
  | { type: 'action'; value: string }
  | { type: 'userSent'; text: string }
  | { type: 'quizCompleted'; score: number; total: number }
  | { type: 'artifactSubmitted'; text: string }
  | { type: 'artifactSent' }
  | { type: 'offerAfterExplanation' }
  | { type: 'streamStarted' }
  | { type: 'streamText'; piece: string }
  | { type: 'streamDone' }
  | { type: 'streamError'; message: string }
  | { type: 'streamFailed' }
  | { type: 'streamEnded' };

/** What the mentor is asked after each button that asks it. */
export const MENTOR_QUESTIONS: Readonly<Record<string, string>> = {
  continue_learning: 'Объясни мне основные концепции этого урока простым языком.',
  explain_simpler: 'Не понял цель урока. Объясни проще, простыми словами.',
};

export const initialLessonChat: LessonChatState = {
  loading: true,
  allComplete: false,
  lesson: null,
  messages: [],
  phase: 'intro',
  quizDone: false,
  artifactsDone: false,
  streaming: false,
  answer: '',
  nextId: 0,
};

type Draft = Omit<ChatMessage, 'id'>;
const msg = (role: ChatMessage['role'], content: string, extra: Partial<Draft> = {}): Draft => ({
  role,
  content,
  ...extra,
});

export const requiredArtifacts = (l: LessonContent | null) =>
  Array.isArray(l?.artifacts) ? l.artifacts.filter((a) => a && a.optional !== true) : [];
export const questionsOf = (l: LessonContent | null) => (Array.isArray(l?.quiz) ? l.quiz : []);

/** Appends messages, each with a fresh key. */
function add(s: LessonChatState, ...drafts: Draft[]): LessonChatState {
  if (drafts.length === 0) return s;
  const messages = drafts.map((d, i) => ({ id: `msg-${s.nextId + i}`, ...d }));
  return { ...s, messages: [...s.messages, ...messages], nextId: s.nextId + drafts.length };
}

const endStream = (s: LessonChatState): LessonChatState => ({ ...s, streaming: false, answer: '' });

function introOf(l: LessonContent): Draft[] {
  const first: Draft[] = [msg('system', `**УРОК ${l.number}**\n\n${l.title}`)];
  if (l.videoUrl)
    first.push(
      msg('assistant', 'Посмотри видео-урок:', {
        widget: { kind: 'video', url: l.videoUrl, thumbnail: l.videoThumbnail },
      }),
    );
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
  return first;
}

function termsOf(l: LessonContent): Draft[] {
  const terms = (Array.isArray(l.explanation) ? l.explanation : []).filter((b) => b?.type === 'term');
  return terms.map((b) => {
    const v = (b.value ?? {}) as { term?: unknown; definition?: unknown; etymology?: unknown };
    return msg('assistant', '', {
      widget: {
        kind: 'term',
        term: String(v.term ?? ''),
        definition: String(v.definition ?? ''),
        etymology: typeof v.etymology === 'string' ? v.etymology : undefined,
      },
    });
  });
}

/** A lesson button: what it shows; the mentor question or next lesson it asks for is run outside. */
function onAction(s: LessonChatState, value: string): LessonChatState {
  const l = s.lesson;
  if (!l) return s;
  switch (value) {
    case 'continue_learning':
      return add({ ...s, phase: 'learning' }, msg('user', 'Понял, продолжай!'), ...termsOf(l));
    case 'explain_simpler':
      return add(s, msg('user', 'Не понял, объясни проще.'));
    case 'start_quiz': {
      const qs = questionsOf(l);
      if (qs.length === 0) return { ...s, quizDone: true };
      return add(
        { ...s, phase: 'quiz' },
        msg('assistant', 'Проверим, как ты усвоил материал! 🧠', { widget: { kind: 'quiz', questions: qs } }),
      );
    }
    case 'start_artifact': {
      const req = requiredArtifacts(l);
      if (req.length === 0) return { ...s, artifactsDone: true };
      return add(
        { ...s, phase: 'artifact' },
        ...req.map((d) => msg('assistant', 'Время практики! 🛠', { widget: { kind: 'artifact', definition: d } })),
      );
    }
    default:
      return s;
  }
}

export function lessonChat(s: LessonChatState, e: LessonEvent): LessonChatState {
  switch (e.type) {
    case 'noSession':
      // No session: stop waiting instead of spinning for ever.
      return { ...s, loading: false };
    case 'nextLessonAsked':
      return e.atStart ? { ...s, loading: true } : s;
    case 'allComplete':
      return e.atStart ? { ...s, allComplete: true } : s;
    case 'nextLessonSettled':
      return e.atStart ? { ...s, loading: false } : s;
    case 'lessonAsked':
      return { ...s, loading: true, phase: 'intro', quizDone: false, artifactsDone: false };
    case 'lessonLoaded': {
      const qr = e.quizResult;
      const fullMarks = Boolean(qr && typeof qr.score === 'number' && qr.score === qr.total);
      const intro = introOf(e.lesson);
      return add({ ...s, lesson: e.lesson, messages: [], loading: false, quizDone: s.quizDone || fullMarks }, ...intro);
    }
    case 'lessonFailed':
      return add({ ...s, loading: false }, msg('system', `Ошибка: ${e.error}`));
    case 'action':
      return onAction(s, e.value);
    case 'userSent':
      return add(s, msg('user', e.text));
    case 'quizCompleted': {
      const done = { ...s, quizDone: true };
      if (e.score === e.total) {
        const action: Action =
          requiredArtifacts(s.lesson).length > 0
            ? { label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }
            : { label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' };
        return add(
          done,
          msg('assistant', `Отлично! **${e.score}/${e.total}** — ты всё знаешь! 🎉`, { actions: [action] }),
        );
      }
      return add(
        done,
        msg('assistant', `**${e.score}/${e.total}** — неплохо, но нужно 100%. Попробуй ещё раз!`, {
          actions: [{ label: 'Повторить квиз', value: 'start_quiz', variant: 'secondary' }],
        }),
      );
    }
    case 'artifactSubmitted':
      return add({ ...s, artifactsDone: true }, msg('user', e.text));
    case 'artifactSent':
      return add(
        s,
        msg('assistant', 'Задание отправлено на проверку! 📝', {
          actions: [{ label: 'Следующий урок →', value: 'next_lesson', variant: 'primary' }],
        }),
      );
    case 'offerAfterExplanation':
      if (questionsOf(s.lesson).length > 0 && !s.quizDone)
        return add(
          s,
          msg('assistant', 'Готов проверить знания?', {
            actions: [{ label: '❓ Квиз →', value: 'start_quiz', variant: 'primary' }],
          }),
        );
      if (requiredArtifacts(s.lesson).length > 0 && !s.artifactsDone)
        return add(
          s,
          msg('assistant', 'Перейдём к практике?', {
            actions: [{ label: '🛠 Практика →', value: 'start_artifact', variant: 'primary' }],
          }),
        );
      return s;
    case 'streamStarted':
      return { ...s, streaming: true, answer: '' };
    case 'streamText':
      return { ...s, answer: s.answer + e.piece };
    case 'streamDone':
      return endStream(s.answer ? add(s, msg('assistant', s.answer)) : s);
    case 'streamError':
      return endStream(add(s, msg('system', `Ошибка: ${e.message}`)));
    case 'streamFailed':
      // A refused, failed or aborted request keeps what had arrived and adds no line of its own;
      // only an error the server sends inside the stream is shown.
      return endStream(s.answer ? add(s, msg('assistant', s.answer)) : s);
    case 'streamEnded':
      return endStream(s);
  }
}
