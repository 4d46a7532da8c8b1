// The progress dashboard against the loopback fake of the hosted service, and its pure helpers.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { getLevelFromXP, getStreakEmoji, localDate, russianDays } from './types';
import { localDateOf, weekActivity } from './useProgressData';
import { startLearningFakes, userIdOf, type LearningFakes } from '@/test/learningFakes';

// Nine queries go to the fake per load; on a busy machine that takes longer than the default wait.
const LOADED = { timeout: 20000 };

describe('levels', () => {
  it.each([
    [0, 1, 0, 2],
    [199, 1, 100, 2],
    [200, 2, 0, 3],
    [350, 2, 50, 3],
    [9999, 9, 100, 10],
    [10000, 10, 100, null],
    [123456, 10, 100, null],
  ])('%i XP is level %i at %i%%, next %s', (xp, level, percent, next) => {
    const r = getLevelFromXP(xp);
    expect([r.current.level, r.progressPercent, r.next?.level ?? null]).toEqual([level, percent, next]);
  });

  it.each([
    [0, '💤'],
    [1, '🌱'],
    [3, '✨'],
    [7, '🔥'],
    [30, '⚡'],
    [100, '💎'],
  ])('a streak of %i shows %s', (n, emoji) => expect(getStreakEmoji(n)).toBe(emoji));
});

describe('Russian plural of days', () => {
  it.each([
    [0, 'дней'],
    [1, 'день'],
    [2, 'дня'],
    [4, 'дня'],
    [5, 'дней'],
    [11, 'дней'],
    [12, 'дней'],
    [14, 'дней'],
    [20, 'дней'],
    [21, 'день'],
    [22, 'дня'],
    [25, 'дней'],
    [101, 'день'],
    [111, 'дней'],
    [112, 'дней'],
  ])('%i %s', (n, word) => expect(russianDays(n)).toBe(word));
});

describe('this week in local time', () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  it('on a Sunday runs from the Monday six days before, today last', () => {
    process.env.TZ = 'Europe/Moscow';
    const sunday = new Date(2026, 11, 20, 12, 0); // Sunday 20 Dec 2026
    const week = weekActivity([], sunday);
    expect(week.map((d) => d.date)).toEqual([
      '2026-12-14',
      '2026-12-15',
      '2026-12-16',
      '2026-12-17',
      '2026-12-18',
      '2026-12-19',
      '2026-12-20',
    ]);
    expect(week.map((d) => d.dayLabel).join()).toBe('Пн,Вт,Ср,Чт,Пт,Сб,Вс');
    expect(week.filter((d) => d.isToday).map((d) => d.dayLabel)).toEqual(['Вс']);
  });

  it('at 01:00 east of UTC keeps today on the local day and counts stored UTC stamps on their local day', () => {
    process.env.TZ = 'Asia/Tokyo'; // UTC+9: 01:00 on Tue 15 Dec local is still Mon 14 Dec in UTC
    const now = new Date(2026, 11, 15, 1, 0);
    expect(now.toISOString().slice(0, 10)).toBe('2026-12-14');
    expect(localDate(now)).toBe('2026-12-15');
    const week = weekActivity(
      [
        '2026-12-14T16:30:00Z', // 01:30 local on the 15th
        '2026-12-14T10:00:00+00:00', // 19:00 local on the 14th
        '2026-12-16', // a bare date stays that date
        'garbage',
      ],
      now,
    );
    expect(week.find((d) => d.isToday)?.date).toBe('2026-12-15');
    expect(Object.fromEntries(week.map((d) => [d.date, d.count]))).toMatchObject({
      '2026-12-14': 1,
      '2026-12-15': 1,
      '2026-12-16': 1,
    });
    expect(localDateOf('garbage')).toBeNull();
  });
});

describe('dashboard', () => {
  let f: LearningFakes;
  let Dashboard: typeof import('./components/ProgressDashboard').ProgressDashboard;
  const today = () => localDate(new Date());

  beforeAll(async () => {
    f = await startLearningFakes();
    Dashboard = (await import('./components/ProgressDashboard')).ProgressDashboard;
  }, 120000);
  afterAll(() => f.close());
  afterEach(() => f.reset());

  function seed(uid: string, over: Record<string, Record<string, unknown>[]> = {}) {
    const tables: Record<string, Record<string, unknown>[]> = {
      profiles: [
        { id: uid, xp: 350 },
        { id: 'other', xp: 99999 },
      ],
      user_streaks: [{ user_id: uid, current_streak: 21, longest_streak: 30, last_activity_date: today() }],
      lesson_progress: [
        ...Array.from({ length: 156 }, (_, i) => ({
          user_id: uid,
          module_slug: 'm',
          lesson_slug: `l${i}`,
          completed_at: '2020-01-01T00:00:00Z',
        })),
        { user_id: uid, module_slug: 'm', lesson_slug: 'open', completed_at: null },
        { user_id: 'other', module_slug: 'm', lesson_slug: 'x', completed_at: new Date().toISOString() },
      ],
      user_badges: [
        { user_id: uid, badge_slug: 'first-step', awarded_at: '2026-01-01' },
        { user_id: uid, badge_slug: 'night-owl-badge', awarded_at: '2026-02-01' },
      ],
      artifact_submissions: [
        { user_id: uid, status: 'reviewed' },
        { user_id: uid, status: 'reviewed' },
        { user_id: uid, status: 'submitted' },
      ],
      flashcards: [
        { id: 'f1', user_id: uid, next_review_date: today() },
        { id: 'f2', user_id: uid, next_review_date: '2000-01-01' },
        { id: 'f3', user_id: uid, next_review_date: '2999-01-01' },
      ],
      study_sessions: [
        { user_id: uid, date: today(), seconds: 1530 },
        { user_id: uid, date: '2000-01-01', seconds: 99999 },
      ],
      subscriptions: [{ user_id: uid, status: 'active', plan: 'pro', expires_at: null }],
      certificates: [{ user_id: uid, part_title: null, issued_at: '2026-03-05T10:00:00Z' }],
      ...over,
    };
    for (const [name, rows] of Object.entries(tables)) f.hosted.setTable(name, rows);
  }

  it('without a learner shows the progress sign-in text', () => {
    render(<Dashboard />);
    expect(screen.getByText('Sign in to track your progress')).toBeTruthy();
  });

  it("shows every card from the learner's rows only, with one local today", async () => {
    await f.signIn();
    const uid = userIdOf(f);
    seed(uid);
    render(<Dashboard />);
    await waitFor(() => expect(screen.getByTestId('progress-screen')).toBeTruthy(), LOADED);
    expect(screen.getByText('My Progress')).toBeTruthy();
    expect(screen.getByTestId('level-card').textContent).toContain('Lv.2Исследователь350 XP');
    expect(screen.getByTestId('next-level').textContent).toBe('150 XP до Lv.3');
    expect((screen.getByTestId('level-bar') as HTMLElement).style.width).toBe('50%');
    expect(screen.getByTestId('streak-line').textContent).toBe('🔥 21 день подряд');
    expect(screen.getByTestId('streak-card').textContent).toContain('Рекорд: 30');
    const figures = screen.getAllByTestId('progress-figure').map((e) => e.textContent);
    expect(figures).toEqual([
      '156/312Уроков',
      '50%Прогресс',
      '2Артифакты',
      '26 минУчёба сегодня',
      '2Флеш-карты',
      'АктивнаПодписка',
    ]);
    expect(screen.getByTestId('certificate').textContent).toBe('🏆Курс05.03.2026');
    expect(screen.getAllByTestId('badge').map((b) => b.textContent)).toEqual(['🏅 night owl badge', '🏅 first step']);
    expect(screen.getAllByTestId('week-day').filter((d) => d.dataset.today)).toHaveLength(1);

    // Every query is filtered by the learner, the dated ones by the same local today.
    const rest = f.hosted.requests.filter((r) => r.path.startsWith('/rest/v1/'));
    expect(rest).toHaveLength(9);
    for (const r of rest) expect(JSON.stringify(r.query)).toContain(`eq.${uid}`);
    const byTable = Object.fromEntries(rest.map((r) => [r.path.slice(9), r.query]));
    expect(byTable.flashcards.next_review_date).toBe(`lte.${today()}`);
    expect(byTable.study_sessions.date).toBe(`eq.${today()}`);
    expect(byTable.lesson_progress.completed_at).toBe('not.is.null');
    expect(byTable.user_badges.order).toBe('awarded_at.desc');
  });

  it('treats missing rows as zeros, and a status other than active as stored', async () => {
    await f.signIn();
    seed(userIdOf(f), {
      profiles: [],
      user_streaks: [],
      lesson_progress: [],
      user_badges: [],
      artifact_submissions: [],
      flashcards: [],
      study_sessions: [],
      subscriptions: [{ user_id: userIdOf(f), status: '<b>past_due</b>' }],
      certificates: [],
    });
    render(<Dashboard />);
    await waitFor(() => expect(screen.getByTestId('progress-screen')).toBeTruthy(), LOADED);
    expect(screen.getByTestId('streak-line').textContent).toBe('💤 0 дней подряд');
    expect(screen.getAllByTestId('progress-figure').map((e) => e.textContent)).toContain('<b>past_due</b>Подписка');
    expect(screen.queryByTestId('certificate')).toBeNull();
    expect(screen.queryByTestId('badge')).toBeNull();
  });

  it('tells a failed load from an empty account with a progress text, and retry loads it', async () => {
    await f.signIn();
    seed(userIdOf(f));
    f.hosted.script('/rest/v1/user_badges', { status: 500, json: { message: 'database is down' } });
    render(<Dashboard />);
    await waitFor(() => expect(screen.getByRole('alert')).toBeTruthy(), LOADED);
    expect(screen.getByText('Your progress could not be shown')).toBeTruthy();
    expect(screen.queryByText('Sign in to chat with Mentor')).toBeNull();
    expect(screen.queryByTestId('progress-screen')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.getByTestId('progress-screen')).toBeTruthy(), LOADED);
  });

  it('uses Russian texts when the locale is Russian', async () => {
    await f.i18n.setLocale('ru');
    try {
      await f.signIn();
      seed(userIdOf(f), { profiles: [{ id: userIdOf(f), xp: 12500 }] });
      render(<Dashboard />);
      await waitFor(() => expect(screen.getByText('Мой прогресс')).toBeTruthy(), LOADED);
      expect(screen.getByTestId('level-card').textContent).toMatch(/12\s500 XP/);
      expect(screen.queryByTestId('next-level')).toBeNull();
    } finally {
      await f.i18n.setLocale('en');
    }
  });
});
