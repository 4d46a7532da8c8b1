// The lesson's steps as a table: from a state, one event, and what the conversation shows after.
import { describe, expect, it } from 'vitest';
import type { LessonContent } from './api';
import { initialLessonChat, lessonChat, type ChatMessage, type LessonChatState, type LessonEvent } from './lessonChat';

const lesson = (over: Partial<LessonContent> = {}): LessonContent => ({
  title: 'Variables',
  number: '1.2',
  slug: 'vars',
  moduleSlug: 'basics',
  goal: 'Learn names',
  videoUrl: 'http://127.0.0.1:1/v.webm',
  explanation: [
    { type: 'text', value: 'skip' },
    { type: 'term', value: { term: 'Variable', definition: 'A named box' } },
  ],
  quiz: [{ question: 'Q?', options: ['a', 'b'], correctIndex: 1 }],
  artifacts: [
    { slug: 'a', title: 'Write code', description: 'Do it', type: 'code' },
    { slug: 'b', title: 'Extra', description: 'If you like', type: 'code', optional: true },
  ],
  ...over,
});

const run = (events: LessonEvent[], from: LessonChatState = initialLessonChat) => events.reduce(lessonChat, from);
const loaded = (over: Partial<LessonContent> = {}, more: Partial<LessonChatState> = {}) => ({
  ...run([{ type: 'lessonAsked' }, { type: 'lessonLoaded', lesson: lesson(over) }]),
  ...more,
});

/** A message as one line: role, widget kind, text, and the buttons' values. */
const line = (m: ChatMessage) =>
  [
    m.role,
    m.widget ? `[${m.widget.kind}]` : '',
    m.content,
    m.actions ? `{${m.actions.map((a) => a.value).join(',')}}` : '',
  ]
    .filter(Boolean)
    .join(' ');
const added = (before: LessonChatState, after: LessonChatState) =>
  after.messages.slice(before.messages.length).map(line);

describe('the lesson conversation', () => {
  it('opens a loaded lesson with its title, video, greeting and goal, and takes a stored full quiz as done', () => {
    const s = run([
      { type: 'lessonAsked' },
      { type: 'lessonLoaded', lesson: lesson(), quizResult: { score: 2, total: 2 } },
    ]);
    expect(s.messages.map(line)).toEqual([
      'system **УРОК 1.2**\n\nVariables',
      'assistant [video] Посмотри видео-урок:',
      'assistant Привет! Сегодня разберём тему **«Variables»**. Это урок 1.2 — поехали!',
      'assistant **ЦЕЛЬ**\n\nLearn names {continue_learning,explain_simpler}',
    ]);
    expect(s).toMatchObject({ loading: false, phase: 'intro', quizDone: true, artifactsDone: false });
    expect(new Set(s.messages.map((m) => m.id)).size).toBe(s.messages.length);
  });

  it.each<[string, LessonChatState, LessonEvent, string[], Partial<LessonChatState>]>([
    [
      '"understood" explains the terms',
      loaded(),
      { type: 'action', value: 'continue_learning' },
      ['user Понял, продолжай!', 'assistant [term]'],
      { phase: 'learning' },
    ],
    [
      '"not understood" asks for simpler words',
      loaded(),
      { type: 'action', value: 'explain_simpler' },
      ['user Не понял, объясни проще.'],
      { phase: 'intro' },
    ],
    [
      'the quiz button shows the quiz',
      loaded(),
      { type: 'action', value: 'start_quiz' },
      ['assistant [quiz] Проверим, как ты усвоил материал! 🧠'],
      { phase: 'quiz' },
    ],
    [
      'the quiz button of a lesson without questions only counts it done',
      loaded({ quiz: [] }),
      { type: 'action', value: 'start_quiz' },
      [],
      { phase: 'intro', quizDone: true },
    ],
    [
      'the practice button shows each required task',
      loaded(),
      { type: 'action', value: 'start_artifact' },
      ['assistant [artifact] Время практики! 🛠'],
      { phase: 'artifact' },
    ],
    [
      'the practice button of optional tasks only counts them done',
      loaded({ artifacts: [] }),
      { type: 'action', value: 'start_artifact' },
      [],
      { artifactsDone: true },
    ],
    [
      'the next-lesson button shows nothing itself',
      loaded(),
      { type: 'action', value: 'next_lesson' },
      [],
      { loading: false },
    ],
    [
      'a button before any lesson does nothing',
      initialLessonChat,
      { type: 'action', value: 'start_quiz' },
      [],
      { phase: 'intro', quizDone: false },
    ],
    [
      'a full quiz offers the practice',
      loaded(),
      { type: 'quizCompleted', score: 1, total: 1 },
      ['assistant Отлично! **1/1** — ты всё знаешь! 🎉 {start_artifact}'],
      { quizDone: true },
    ],
    [
      'a full quiz without practice offers the next lesson',
      loaded({ artifacts: [] }),
      { type: 'quizCompleted', score: 2, total: 2 },
      ['assistant Отлично! **2/2** — ты всё знаешь! 🎉 {next_lesson}'],
      { quizDone: true },
    ],
    [
      'a partial quiz offers it again',
      loaded(),
      { type: 'quizCompleted', score: 1, total: 2 },
      ['assistant **1/2** — неплохо, но нужно 100%. Попробуй ещё раз! {start_quiz}'],
      { quizDone: true },
    ],
    [
      'after the explanation the quiz is offered first',
      loaded(),
      { type: 'offerAfterExplanation' },
      ['assistant Готов проверить знания? {start_quiz}'],
      {},
    ],
    [
      'then the practice',
      loaded({}, { quizDone: true }),
      { type: 'offerAfterExplanation' },
      ['assistant Перейдём к практике? {start_artifact}'],
      {},
    ],
    [
      'and nothing once both are done',
      loaded({}, { quizDone: true, artifactsDone: true }),
      { type: 'offerAfterExplanation' },
      [],
      {},
    ],
    ["a typed question is the learner's line", loaded(), { type: 'userSent', text: 'why?' }, ['user why?'], {}],
    [
      "a submitted task is the learner's line and counts done",
      loaded(),
      { type: 'artifactSubmitted', text: 'my code' },
      ['user my code'],
      { artifactsDone: true },
    ],
    [
      'a sent task offers the next lesson',
      loaded(),
      { type: 'artifactSent' },
      ['assistant Задание отправлено на проверку! 📝 {next_lesson}'],
      {},
    ],
    [
      'a lesson that fails to load adds its error and stops the spinner',
      { ...loaded(), loading: true },
      { type: 'lessonFailed', error: 'Error: HTTP 500' },
      ['system Ошибка: Error: HTTP 500'],
      { loading: false },
    ],
  ])('%s', (_name, from, event, lines, after) => {
    const to = lessonChat(from, event);
    expect(added(from, to)).toEqual(lines);
    expect(to).toMatchObject(after);
  });

  const streamed = (s: LessonChatState) =>
    run([{ type: 'streamStarted' }, { type: 'streamText', piece: 'Hel' }, { type: 'streamText', piece: 'lo' }], s);
  it.each<[string, LessonEvent, string[]]>([
    ["an ended answer becomes the mentor's line", { type: 'streamDone' }, ['assistant Hello']],
    [
      'an error inside the stream shows it and drops the partial text',
      { type: 'streamError', message: 'quota' },
      ['system Ошибка: quota'],
    ],
    ['a failed request keeps what had arrived', { type: 'streamFailed' }, ['assistant Hello']],
    ['an answer that ended without a word adds nothing', { type: 'streamEnded' }, []],
  ])('%s', (_name, end, lines) => {
    const from = loaded();
    const during = streamed(from);
    expect(during).toMatchObject({ streaming: true, answer: 'Hello' });
    const to = lessonChat(during, end);
    expect(added(from, to)).toEqual(lines);
    expect(to).toMatchObject({ streaming: false, answer: '' });
  });

  it('the spinner of the first lesson ends with its search; a later search keeps the conversation shown', () => {
    expect(
      run([
        { type: 'nextLessonAsked', atStart: true },
        { type: 'allComplete', atStart: true },
        { type: 'nextLessonSettled', atStart: true },
      ]),
    ).toMatchObject({
      loading: false,
      allComplete: true,
    });
    const s = loaded();
    expect(
      run(
        [
          { type: 'nextLessonAsked', atStart: false },
          { type: 'allComplete', atStart: false },
        ],
        s,
      ),
    ).toBe(s);
    expect(run([{ type: 'noSession' }])).toMatchObject({ loading: false });
  });
});
