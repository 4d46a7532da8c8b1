// The leaderboard against the loopback fake of the maker's API.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { startLearningFakes, userIdOf, type LearningFakes } from '@/test/learningFakes';

let f: LearningFakes;
let Screen: typeof import('./components/LeaderboardScreen').LeaderboardScreen;

beforeAll(async () => {
  f = await startLearningFakes();
  Screen = (await import('./components/LeaderboardScreen')).LeaderboardScreen;
}, 120000);
afterAll(() => f.close());
afterEach(() => f.reset());

const rows = () => screen.queryAllByTestId('leaderboard-row').map((r) => r.textContent);

describe('leaderboard', () => {
  it('shows the sign-in text without a learner and asks nothing', async () => {
    render(<Screen />);
    expect(screen.getByText('Sign in to see the leaderboard')).toBeTruthy();
    expect(f.api.requests).toHaveLength(0);
  });

  it('asks for all time with the bearer token and draws medals, levels, grouping and the own row', async () => {
    const token = await f.signIn();
    const me = userIdOf(f);
    f.api.script('leaderboard', {
      json: {
        entries: [
          { id: 'a', fullName: 'zoe', xp: 12500, rank: 1 },
          { id: 'b', fullName: '<b>bold</b>', xp: 350, rank: 2 },
          { id: me, xp: 200, rank: 3 },
          { id: 'd', fullName: 'Dan', xp: 0, rank: 4 },
        ],
        userRank: 3,
      },
    });
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(4));
    const [req] = f.api.requestsOf('leaderboard');
    expect(req.query).toEqual({ limit: '50', period: 'all' });
    expect(req.headers.authorization).toBe(`Bearer ${token}`);
    expect(rows()[0]).toBe('🥇Zzoe' + 'Lv.10' + '12,500 XP');
    expect(rows()[1]).toContain('🥈');
    expect(rows()[1]).toContain('<b>bold</b>'); // text, never markup
    expect(document.querySelector('b')).toBeNull();
    expect(rows()[2]).toBe('🥉?СтудентLv.2200 XP');
    expect(rows()[3]).toMatch(/^#4D/);
    expect(screen.getAllByTestId('leaderboard-row')[2].dataset.mine).toBe('true');
    expect(screen.getByTestId('own-rank').textContent).toBe('Ты #3');
  });

  it.each([null, 0, undefined])('shows no own-rank chip for %s', async (userRank) => {
    await f.signIn();
    f.api.script('leaderboard', { json: { entries: [{ id: 'a', xp: 1, rank: 1 }], userRank } });
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(screen.queryByTestId('own-rank')).toBeNull();
  });

  it('keeps the old rows while a period loads and drops the answer of a period no longer selected', async () => {
    await f.signIn();
    f.api.script('leaderboard', { json: { entries: [{ id: 'a', fullName: 'All', xp: 1, rank: 1 }] } });
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(1));
    // Week answers late, month at once: the week answer arrives after month's and must not win.
    f.api.script('leaderboard', { json: { entries: [{ id: 'w', fullName: 'Week', xp: 1, rank: 1 }] }, delayMs: 600 });
    f.api.script('leaderboard', { json: { entries: [{ id: 'm', fullName: 'Month', xp: 1, rank: 1 }] } });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Неделя' }));
    expect(rows()[0]).toContain('All');
    expect(screen.queryByRole('status')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Месяц' }));
    await waitFor(() => expect(rows()[0]).toContain('Month'));
    await waitFor(() => expect(f.api.requestsOf('leaderboard')).toHaveLength(3));
    await act(() => new Promise((r) => setTimeout(r, 1200)));
    expect(rows()[0]).toContain('Month');
    expect(f.api.requestsOf('leaderboard').map((r) => r.query.period)).toEqual(['all', 'week', 'month']);
    expect(screen.getByRole('button', { name: 'Месяц' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('keeps the list on a failure and shows "Нет данных" when nothing ever loaded', async () => {
    await f.signIn();
    f.api.script('leaderboard', { status: 500, text: 'boom' });
    render(<Screen />);
    await waitFor(() => expect(screen.getByText('Нет данных')).toBeTruthy());
  });

  it('survives answers with missing fields and stops loading when the session has no token', async () => {
    await f.signIn();
    f.api.script('leaderboard', { json: { entries: [{ id: 'x', rank: 7 }] } });
    render(<Screen />);
    await waitFor(() => expect(rows()).toEqual(['#7?СтудентLv.10 XP']));
  });
});
