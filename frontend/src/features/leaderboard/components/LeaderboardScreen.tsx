import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '@/store';
import { getLocale, t } from '@/shared/i18n';
import { authFetch, currentToken } from '@/features/lessons';
import { formatNumber, getLevelFromXP, initialOf } from '@/features/progress';
import { CenteredSign, Spinner } from '@/features/progress';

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
  const [entries, setEntries] = useState<LeaderboardEntry[]>([]);
  const [ownRank, setOwnRank] = useState<number | null>(null);
  const [loading, setLoading] = useState(true);
  const [period, setPeriod] = useState<Period>('all');
  // Only the answer to the latest request is shown: an earlier period's late answer is dropped.
  const latest = useRef(0);

  useEffect(() => {
    const seq = ++latest.current;
    if (!userId) {
      setLoading(false);
      return;
    }
    void (async () => {
      try {
        const token = await currentToken();
        if (!token) return;
        const query = new URLSearchParams({ limit: '50', period });
        const data = await authFetch<{ entries?: LeaderboardEntry[]; userRank?: number | null }>(
          `/api/academy/mobile-leaderboard?${query.toString()}`,
          token,
        );
        if (seq !== latest.current) return;
        setEntries(Array.isArray(data?.entries) ? data.entries : []);
        setOwnRank(typeof data?.userRank === 'number' ? data.userRank : null);
      } catch (err) {
        console.error('[Leaderboard]', err);
      } finally {
        if (seq === latest.current) setLoading(false);
      }
    })();
  }, [userId, period]);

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
                    <span data-testid="leaderboard-name" className={`truncate text-[13px] ${mine ? 'font-bold text-m-accent' : 'text-m-text'}`}>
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
