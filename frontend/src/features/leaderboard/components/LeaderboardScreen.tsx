import { useCallback, useState } from 'react';
import { useAppStore } from '@/store';
import { useRemoteData } from '@/shared/hooks/useRemoteData';
import { getLocale, t } from '@/shared/i18n';
import { authFetch, currentToken } from '@/shared/lib/api';
import { formatNumber, getLevelFromXP, initialOf } from '@/features/progress';
import { CenteredSign, Spinner } from '@/shared/components/ScreenStates';

export interface LeaderboardEntry {
  id: string;
  fullName?: string;
  xp: number;
  rank: number;
}
export type Period = 'week' | 'month' | 'all';

const PERIODS: { value: Period; label: string }[] = [
  { value: 'week', label: 'Неделя' },
  { value: 'month', label: 'Месяц' },
  { value: 'all', label: 'Всё время' },
];

const MEDALS: Record<number, string> = { 1: '🥇', 2: '🥈', 3: '🥉' };

export function LeaderboardScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [period, setPeriod] = useState<Period>('all');
  const load = useCallback(async () => {
    if (!userId) return undefined;
    const token = await currentToken();
    if (!token) return undefined;
    const query = new URLSearchParams({ limit: '50', period });
    const data = await authFetch<{ entries?: LeaderboardEntry[]; userRank?: number | null }>(
      `/api/academy/mobile-leaderboard?${query.toString()}`,
      token,
    );
    return {
      entries: Array.isArray(data?.entries) ? data.entries : [],
      ownRank: typeof data?.userRank === 'number' ? data.userRank : null,
    };
  }, [userId, period]);
  // Only the answer to the latest request is shown: an earlier period's late answer is dropped.
  // The spinner is for the first load only; a period change keeps the old rows until its answer.
  const { data, settled } = useRemoteData(load, '[Leaderboard]');
  const entries = data?.entries ?? [];
  const ownRank = data?.ownRank ?? null;
  const loading = !settled;

  if (!userId) return <CenteredSign testId="leaderboard-signin" sign="🏆" text={t('signInLeaderboard')} />;
  if (loading) return <Spinner />;

  const locale = getLocale();
  return (
    <div data-testid="leaderboard-screen" className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <div className="flex items-center justify-between">
          <h1 className="text-xl font-semibold text-m-text">Рейтинг</h1>
          {ownRank !== null && ownRank !== 0 && (
            <span data-testid="own-rank" className="rounded-full bg-m-accent/15 px-3 py-1 text-[12px] text-m-accent">
              Ты #{ownRank}
            </span>
          )}
        </div>
        <div role="group" className="flex rounded-lg border border-m-border p-1">
          {PERIODS.map((p) => (
            <button
              key={p.value}
              type="button"
              aria-pressed={period === p.value}
              onClick={() => setPeriod(p.value)}
              className={`flex-1 rounded-md px-3 py-1.5 text-[12px] ${
                period === p.value ? 'bg-m-accent/20 text-m-accent' : 'text-m-text-secondary'
              }`}
            >
              {p.label}
            </button>
          ))}
        </div>
        {entries.length === 0 ? (
          <p className="py-8 text-center text-[13px] text-m-text-dim">Нет данных</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {entries.map((e, i) => {
              const mine = e.id === userId;
              const xp = Number(e.xp) || 0;
              return (
                <li
                  key={`${e.id}-${i}`}
                  data-testid="leaderboard-row"
                  data-mine={mine ? 'true' : undefined}
                  className={`flex items-center gap-3 rounded-lg border px-3 py-2 ${
                    mine ? 'border-m-accent bg-m-accent/10' : 'border-m-border'
                  }`}
                >
                  <span className="w-8 text-center text-[13px] text-m-text-secondary">
                    {MEDALS[e.rank] ?? `#${e.rank}`}
                  </span>
                  <span
                    className={`flex size-8 items-center justify-center rounded-full text-[13px] ${
                      mine ? 'bg-m-accent/25 text-m-accent' : 'bg-m-bg-elevated text-m-text'
                    }`}
                  >
                    {initialOf(e.fullName)}
                  </span>
                  <span className="flex min-w-0 flex-1 items-baseline gap-2">
                    <span
                      data-testid="leaderboard-name"
                      className={`truncate text-[13px] ${mine ? 'font-bold text-m-accent' : 'text-m-text'}`}
                    >
                      {e.fullName || 'Студент'}
                    </span>
                    <span className="text-[10px] text-m-text-dim">Lv.{getLevelFromXP(xp).current.level}</span>
                  </span>
                  <span className="text-[13px] text-m-text">{formatNumber(xp, locale)} XP</span>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
