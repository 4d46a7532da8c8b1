import { useAppStore } from '@/store';
import { getLocale, t } from '@/shared/i18n';
import { formatNumber, russianDays } from '../types';
import { useProgressData } from '../useProgressData';
import { CenteredSign, Spinner } from '@/shared/components/ScreenStates';

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div
      data-testid="progress-figure"
      className="flex flex-1 flex-col items-center rounded-xl border border-m-border bg-m-bg-surface p-3"
    >
      <span className="text-lg font-semibold text-m-text">{value}</span>
      <span className="text-[11px] text-m-text-dim">{label}</span>
    </div>
  );
}

const ruDate = (text: string): string => {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString('ru-RU');
};

export function ProgressDashboard() {
  const user = useAppStore((s) => s.academyUser);
  const { data, loading, error, streakEmoji, reload } = useProgressData();

  if (!user) return <CenteredSign testId="progress-signin" sign="📊" text={t('signInProgress')} />;
  if (loading) return <Spinner />;
  if (error || !data)
    return (
      <div role="alert" className="flex h-full w-full flex-col items-center justify-center gap-3 text-center">
        <span className="text-4xl" aria-hidden="true">
          ⚠
        </span>
        <p className="text-[13px] text-m-text">{t('progressUnavailable')}</p>
        {error && <p className="max-w-md break-words text-[11px] text-m-text-dim">{error}</p>}
        <button
          type="button"
          onClick={reload}
          className="rounded-md border border-m-border px-3 py-1 text-[12px] text-m-text"
        >
          {t('learningRetry')}
        </button>
      </div>
    );

  const locale = getLocale();
  return (
    <div data-testid="progress-screen" className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <h1 className="text-xl font-semibold text-m-text">{t('progressTitle')}</h1>

        <section data-testid="level-card" className="rounded-xl border border-m-border bg-m-bg-surface p-4">
          <div className="flex items-center gap-2">
            <span className="rounded bg-m-accent/20 px-2 py-0.5 text-[11px] text-m-accent">
              Lv.{data.currentLevel.level}
            </span>
            <span className="text-[14px] text-m-text">{data.currentLevel.titleRu}</span>
            <span className="ml-auto text-[13px] text-m-text">{formatNumber(data.xp, locale)} XP</span>
          </div>
          <div className="mt-3 h-2 overflow-hidden rounded-full bg-m-bg-elevated">
            <div
              data-testid="level-bar"
              className="h-full bg-m-accent"
              style={{ width: `${data.levelProgressPercent}%` }}
            />
          </div>
          {data.nextLevel && (
            <p data-testid="next-level" className="mt-1 text-right text-[11px] text-m-text-dim">
              {data.nextLevel.xpRequired - data.xp} XP до Lv.{data.nextLevel.level}
            </p>
          )}
        </section>

        <section data-testid="streak-card" className="rounded-xl border border-m-border bg-m-bg-surface p-4">
          <div className="flex items-center gap-2">
            <span data-testid="streak-line" className="text-[14px] text-m-text">
              {streakEmoji} {data.currentStreak} {russianDays(data.currentStreak)} подряд
            </span>
            <span className="ml-auto text-[12px] text-m-text-dim">Рекорд: {data.longestStreak}</span>
          </div>
          <div className="mt-3 flex gap-2">
            {data.weekActivity.map((d) => (
              <div
                key={d.date}
                data-testid="week-day"
                data-today={d.isToday ? 'true' : undefined}
                className="flex flex-1 flex-col items-center gap-1"
              >
                <div
                  className={`h-8 w-full rounded ${
                    d.count > 0
                      ? 'bg-m-accent'
                      : d.isToday
                        ? 'border border-dashed border-m-accent'
                        : 'bg-m-bg-elevated'
                  }`}
                />
                <span className={`text-[10px] ${d.isToday ? 'font-bold text-m-accent' : 'text-m-text-dim'}`}>
                  {d.dayLabel}
                </span>
              </div>
            ))}
          </div>
        </section>

        <div className="flex gap-3">
          <Figure value={`${data.completedLessons}/${data.totalLessons}`} label="Уроков" />
          <Figure value={`${data.overallProgressPercent}%`} label="Прогресс" />
          <Figure value={String(data.artifactCounts.reviewed)} label="Артифакты" />
        </div>
        <div className="flex gap-3">
          <Figure value={`${data.studyMinutesToday} мин`} label="Учёба сегодня" />
          <Figure value={String(data.dueFlashcards)} label="Флеш-карты" />
          {data.subscription && (
            <Figure
              value={data.subscription.status === 'active' ? 'Активна' : data.subscription.status}
              label="Подписка"
            />
          )}
        </div>

        {data.certificates.length > 0 && (
          <section className="rounded-xl border border-m-border bg-m-bg-surface p-4">
            <h2 className="mb-2 text-[13px] font-semibold text-m-text">Сертификаты</h2>
            {data.certificates.map((c, i) => (
              <div key={i} data-testid="certificate" className="flex gap-2 text-[12px] text-m-text">
                <span>🏆</span>
                <span>{c.partTitle}</span>
                <span className="ml-auto text-m-text-dim">{ruDate(c.issuedAt)}</span>
              </div>
            ))}
          </section>
        )}

        {data.badges.length > 0 && (
          <section className="rounded-xl border border-m-border bg-m-bg-surface p-4">
            <h2 className="mb-2 text-[13px] font-semibold text-m-text">Достижения</h2>
            <div className="flex flex-wrap gap-2">
              {data.badges.map((b, i) => (
                <span
                  key={i}
                  data-testid="badge"
                  className="rounded-full bg-m-bg-elevated px-2 py-0.5 text-[11px] text-m-text"
                >
                  🏅 {b.slug.replaceAll('-', ' ')}
                </span>
              ))}
            </div>
          </section>
        )}
      </div>
    </div>
  );
}
