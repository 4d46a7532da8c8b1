// The lesson player against the loopback fake of the maker's API, with a mentor handed in.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { startLearningFakes, type LearningFakes } from '@/test/learningFakes';
import type { MentorSend } from './lib/mentor';

let f: LearningFakes;
let Chat: typeof import('./components/LessonChat').LessonChat;

beforeAll(async () => {
  f = await startLearningFakes();
  Chat = (await import('./components/LessonChat')).LessonChat;
}, 120000);
afterAll(() => f.close());
afterEach(() => f.reset());

const MODULE = '../mod&x=1';
const SLUG = 'l 1/2?#';
const lesson = (over: Record<string, unknown> = {}) => ({
  title: 'Variables <script>',
  number: '1.2',
  slug: SLUG,
  moduleSlug: MODULE,
  goal: 'Learn **names**',
  videoUrl: 'http://127.0.0.1:1/v.webm',
  explanation: [
    { type: 'text', value: 'skip' },
    { type: 'term', value: { term: 'Variable', definition: 'A named box', etymology: 'from Latin' } },
  ],
  quiz: [
    { question: 'Q1?', options: ['a', 'b'], correctIndex: 1, explanation: 'Because b' },
    { question: 'Q2?', options: ['c', 'd'], correctIndex: 0 },
  ],
  artifacts: [{ slug: 'a', title: 'Write code', description: 'Do it', type: 'code', optional: true }],
  ...over,
});

function scriptLesson(over: Record<string, unknown> = {}, quizResult: unknown = null) {
  f.api.script('nextLesson', {
    json: { next: { moduleSlug: MODULE, lessonSlug: SLUG, title: 't', number: '1.2' }, allComplete: false },
  });
  f.api.script('lesson', { json: { lesson: lesson(over), state: {}, quizResult } });
}

const systemLines = () => screen.queryAllByTestId('system-line').map((e) => e.textContent);
const assistant = () => screen.queryAllByTestId('assistant-message').map((e) => e.textContent);

/** A mentor that streams the given pieces and ends, recording what it was asked. */
function streamingMentor(pieces: string[], calls: unknown[][] = []): MentorSend {
  return async (text, token, cb, ctx) => {
    calls.push([text, token, ctx]);
    for (const p of pieces) cb.onText(p);
    cb.onDone();
  };
}

describe('lesson player', () => {
  it('without a learner shows the lessons sign-in text', () => {
    render(<Chat />);
    expect(screen.getByText('Sign in to start learning')).toBeTruthy();
  });

  it('does not spin for ever when the signed-in learner has no session token', async () => {
    f.store.useAppStore.setState({ academyUser: { id: 'u1' } as never });
    render(<Chat />);
    await waitFor(() => expect(screen.getByText('Sign in to start learning')).toBeTruthy());
    expect(screen.queryByRole('status')).toBeNull();
    expect(f.api.requests).toHaveLength(0);
  });

  it('shows the all-complete sign', async () => {
    await f.signIn();
    render(<Chat />);
    await waitFor(() => expect(screen.getByText('Все уроки пройдены!')).toBeTruthy());
  });

  it('loads the next lesson with encoded slugs and the token, sends startLesson and opens the conversation', async () => {
    const token = await f.signIn();
    scriptLesson();
    render(<Chat />);
    await waitFor(() => expect(screen.getByTestId('lesson-chat')).toBeTruthy());
    const [req] = f.api.requestsOf('lesson');
    expect(req.query).toEqual({ moduleSlug: MODULE, lessonSlug: SLUG });
    expect(req.headers.authorization).toBe(`Bearer ${token}`);
    await waitFor(() => expect(f.api.requestsOf('lessonAction')).toHaveLength(1));
    expect(JSON.parse(f.api.requestsOf('lessonAction')[0].body)).toEqual({
      action: 'startLesson',
      moduleSlug: MODULE,
      lessonSlug: SLUG,
    });
    expect(systemLines()).toEqual(['УРОК 1.2Variables <script>']);
    expect(screen.getByTestId('system-line').querySelector('strong')?.textContent).toBe('УРОК 1.2');
    expect(document.querySelector('[data-testid=lesson-chat] script')).toBeNull();
    expect(screen.getByTestId('lesson-video').getAttribute('preload')).toBe('metadata');
    expect(assistant()[1]).toBe('Привет! Сегодня разберём тему «Variables <script>». Это урок 1.2 — поехали!');
    expect(screen.getByRole('button', { name: 'Понял →' })).toBeTruthy();
    expect(screen.getByPlaceholderText('Ask a question about this lesson…')).toBeTruthy();
  });

  it('a refused mentor request adds no line and leaves the conversation usable', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await f.signIn();
    scriptLesson();
    render(<Chat />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Понял →' })).toBeTruthy());
    const before = systemLines();
    await userEvent.click(screen.getByRole('button', { name: 'Понял →' }));
    expect(screen.getByTestId('term').textContent).toBe('Variablefrom LatinA named box');
    await waitFor(() => expect((screen.getByRole('textbox') as HTMLInputElement).disabled).toBe(false));
    expect(systemLines()).toEqual(before);
  });

  it('shows a stream error, and keeps only the partial text of a failed request', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await f.signIn();
    scriptLesson();
    const failing: MentorSend = async (_t, _k, cb) => {
      cb.onText('half an ');
      throw new Error('network down');
    };
    const { unmount } = render(<Chat sendMentor={failing} />);
    await waitFor(() => expect(screen.getByTestId('lesson-chat')).toBeTruthy());
    const user = userEvent.setup();
    const before = systemLines();
    await user.type(screen.getByRole('textbox'), 'why?{Enter}');
    await waitFor(() => expect(assistant()).toContain('half an '));
    expect(systemLines()).toEqual(before);
    unmount();

    scriptLesson();
    const erroring: MentorSend = async (_t, _k, cb) => {
      cb.onText('x');
      cb.onError('Mentor is unavailable');
    };
    render(<Chat sendMentor={erroring} />);
    await waitFor(() => expect(screen.getByTestId('lesson-chat')).toBeTruthy());
    await user.type(screen.getByRole('textbox'), 'q{Enter}');
    await waitFor(() => expect(systemLines()).toContain('Ошибка: Mentor is unavailable'));
    expect(assistant()).not.toContain('x');
  });

  it('explains, offers the quiz, fails it at 1/2 with a retry, passes the fresh quiz and offers the next lesson', async () => {
    const token = await f.signIn();
    scriptLesson();
    const calls: unknown[][] = [];
    render(<Chat sendMentor={streamingMentor(['Boxes ', '**hold** values'], calls)} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Понял →' })).toBeTruthy());
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Понял →' }));
    expect(calls[0]).toEqual([
      'Объясни мне основные концепции этого урока простым языком.',
      token,
      { moduleSlug: MODULE, lessonSlug: SLUG },
    ]);
    await waitFor(() => expect(screen.getByRole('button', { name: '❓ Квиз →' })).toBeTruthy());
    expect(assistant()).toContain('Boxes hold values');

    await user.click(screen.getByRole('button', { name: '❓ Квиз →' }));
    expect(screen.getByText('Вопрос 1 из 2')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'a' })); // wrong
    expect(screen.getByRole('button', { name: '✗ a' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '✓ b' })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('quiz-explanation').textContent).toBe('Because b'));
    await waitFor(() => expect(screen.getByText('Вопрос 2 из 2')).toBeTruthy(), { timeout: 4000 });
    await user.click(screen.getByRole('button', { name: 'c' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Повторить квиз' })).toBeTruthy(), { timeout: 4000 });
    expect(assistant().some((a) => a.includes('1/2 — неплохо, но нужно 100%'))).toBe(true);
    await waitFor(() => expect(f.api.requestsOf('lessonAction')).toHaveLength(2));
    expect(JSON.parse(f.api.requestsOf('lessonAction')[1].body)).toEqual({
      action: 'saveQuiz',
      moduleSlug: MODULE,
      lessonSlug: SLUG,
      score: 1,
      total: 2,
      answers: {},
    });

    await user.click(screen.getByRole('button', { name: 'Повторить квиз' }));
    const quizzes = () => screen.getAllByTestId('quiz');
    await waitFor(() => expect(quizzes()).toHaveLength(2));
    expect(quizzes()[1].textContent).toContain('Вопрос 1 из 2');
    await user.click(quizzes()[1].querySelectorAll('button')[1] as HTMLElement);
    await waitFor(() => expect(quizzes()[1].textContent).toContain('Вопрос 2 из 2'), { timeout: 4000 });
    await user.click(quizzes()[1].querySelectorAll('button')[0] as HTMLElement);
    // All assignments optional: a pass goes straight to the next lesson.
    await waitFor(() => expect(screen.getByRole('button', { name: 'Следующий урок →' })).toBeTruthy(), {
      timeout: 4000,
    });
    expect(assistant().some((a) => a.includes('Отлично! 2/2 — ты всё знаешь!'))).toBe(true);
  }, 60000);

  it('with a stored full quiz result offers practice after the explanation, and takes the submission to review', async () => {
    await f.signIn();
    scriptLesson(
      {
        artifacts: [
          { slug: 'a', title: 'Write code', description: 'Do it', type: 'code', rubric: ['Runs', '<i>clean</i>'] },
        ],
      },
      { score: 3, total: 3 },
    );
    const calls: unknown[][] = [];
    render(<Chat sendMentor={streamingMentor(['ok'], calls)} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Понял →' })).toBeTruthy());
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Понял →' }));
    await waitFor(() => expect(screen.getByRole('button', { name: '🛠 Практика →' })).toBeTruthy());
    expect(screen.queryByRole('button', { name: '❓ Квиз →' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '🛠 Практика →' }));
    expect(screen.getByTestId('artifact').textContent).toContain('• <i>clean</i>');
    const submit = screen.getByRole('button', { name: 'Отправить на проверку' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    await user.type(screen.getByPlaceholderText('Напиши свой ответ...'), '  my code  ');
    await user.click(submit);
    await waitFor(() => expect(screen.getByText('Задание отправлено на проверку! 📝')).toBeTruthy());
    expect(calls.at(-1)?.[0]).toBe('my code');
  });

  it('keeps the conversation and shows the failure when the lesson cannot be loaded', async () => {
    await f.signIn();
    f.api.script('nextLesson', { json: { next: { moduleSlug: 'm', lessonSlug: 'l', title: 't', number: '1' } } });
    f.api.script('lesson', { status: 500, text: 'lesson store down' });
    render(<Chat />);
    await waitFor(() => expect(systemLines()).toEqual(['Ошибка: Error: lesson store down']));
  });

  it('names a lesson that fails without a body by its status', async () => {
    await f.signIn();
    f.api.script('nextLesson', { json: { next: { moduleSlug: 'm', lessonSlug: 'l', title: 't', number: '1' } } });
    f.api.script('lesson', { status: 502, text: '' });
    render(<Chat />);
    await waitFor(() => expect(systemLines()).toEqual(['Ошибка: Error: HTTP 502']));
  });
});
