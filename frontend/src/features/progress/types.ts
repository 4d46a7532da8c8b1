// The level table and the helpers the progress, feed and leaderboard screens share.
export interface Level {
  level: number;
  titleRu: string;
  xpRequired: number;
}

export const LEVELS: readonly Level[] = [
  { level: 1, titleRu: 'Новичок', xpRequired: 0 },
  { level: 2, titleRu: 'Исследователь', xpRequired: 200 },
  { level: 3, titleRu: 'Ученик', xpRequired: 500 },
  { level: 4, titleRu: 'Практик', xpRequired: 1000 },
  { level: 5, titleRu: 'Строитель', xpRequired: 2000 },
  { level: 6, titleRu: 'Архитектор', xpRequired: 3500 },
  { level: 7, titleRu: 'Стратег', xpRequired: 5500 },
  { level: 8, titleRu: 'Инноватор', xpRequired: 7500 },
  { level: 9, titleRu: 'Визионер', xpRequired: 9000 },
  { level: 10, titleRu: 'AI Solo Founder', xpRequired: 10000 },
];

export const TOTAL_LESSONS = 312;

export function getLevelFromXP(xpIn: number): { current: Level; next: Level | null; progressPercent: number } {
  const xp = Number.isFinite(xpIn) ? xpIn : 0;
  let index = 0;
  for (let i = 0; i < LEVELS.length; i++) {
    if (xp >= LEVELS[i].xpRequired) index = i;
    else break;
  }
  const current = LEVELS[index];
  const next = LEVELS[index + 1] ?? null;
  const progressPercent = next
    ? Math.floor(((xp - current.xpRequired) / (next.xpRequired - current.xpRequired)) * 100 + 0.5)
    : 100;
  return { current, next, progressPercent };
}

export function getStreakEmoji(streak: number): string {
  if (streak >= 100) return '💎';
  if (streak >= 30) return '⚡';
  if (streak >= 7) return '🔥';
  if (streak >= 3) return '✨';
  if (streak >= 1) return '🌱';
  return '💤';
}

/** The Russian word for "day" after a count: 1 день, 2–4 дня, 5–20 дней, 21 день, 22 дня, 0 дней. */
export function russianDays(count: number): string {
  const n = Math.abs(Math.trunc(count));
  const last2 = n % 100;
  const last = n % 10;
  if (last2 >= 11 && last2 <= 14) return 'дней';
  if (last === 1) return 'день';
  if (last >= 2 && last <= 4) return 'дня';
  return 'дней';
}

/** A local calendar date as YYYY-MM-DD. */
export function localDate(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The page's number form for the current locale (digit grouping). */
export function formatNumber(n: number, locale: string): string {
  return n.toLocaleString(locale === 'ru' ? 'ru-RU' : 'en-US');
}

/** First character of a name in upper case, "?" without one. */
export function initialOf(name: string | null | undefined): string {
  const first = [...(name ?? '').trim()][0];
  return first ? first.toUpperCase() : '?';
}
