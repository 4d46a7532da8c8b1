import { useCallback } from 'react';
import { useAppStore } from '@/store';
import { useRemoteData } from '@/shared/hooks/useRemoteData';
import { supabase } from '@/shared/lib/supabase';
import { getLevelFromXP, getStreakEmoji, localDate, TOTAL_LESSONS, type Level } from './types';

export interface WeekDay {
  date: string;
  dayLabel: string;
  count: number;
  isToday: boolean;
}

export interface ProgressData {
  xp: number;
  currentLevel: Level;
  nextLevel: Level | null;
  levelProgressPercent: number;
  currentStreak: number;
  longestStreak: number;
  weekActivity: WeekDay[];
  badges: { slug: string; awardedAt: string }[];
  completedLessons: number;
  totalLessons: number;
  overallProgressPercent: number;
  artifactCounts: { total: number; reviewed: number; submitted: number };
  dueFlashcards: number;
  studyMinutesToday: number;
  subscription: { status: string; plan: string | null; expiresAt: string | null } | null;
  certificates: { partTitle: string; issuedAt: string }[];
}

const DAY_LABELS = ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'];

/** The local calendar date of a stored value: a bare date stands as it is, a timestamp is converted. */
export function localDateOf(stored: string): string | null {
  if (/^\d{4}-\d{2}-\d{2}$/.test(stored)) return stored;
  const d = new Date(stored);
  return Number.isNaN(d.getTime()) ? null : localDate(d);
}

/** Monday to Sunday of the local week holding `now`, with completed lessons counted per local day. */
export function weekActivity(completedAt: string[], now: Date = new Date()): WeekDay[] {
  const today = localDate(now);
  const counts = new Map<string, number>();
  for (const stamp of completedAt) {
    const day = typeof stamp === 'string' ? localDateOf(stamp) : null;
    if (day) counts.set(day, (counts.get(day) ?? 0) + 1);
  }
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  return DAY_LABELS.map((dayLabel, i) => {
    const date = localDate(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
    return { date, dayLabel, count: counts.get(date) ?? 0, isToday: date === today };
  });
}

type Rows = Record<string, unknown>[];
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);

async function loadProgress(userId: string): Promise<ProgressData> {
  if (!supabase) throw new Error('no hosted service');
  // One "today" for every query and the week row: the learner's local calendar date.
  const today = localDate(new Date());
  const [profile, streak, lessons, badges, artifacts, flashcards, study, subs, certs] = await Promise.all([
    supabase.from('profiles').select('xp').eq('id', userId).maybeSingle(),
    supabase
      .from('user_streaks')
      .select('current_streak,longest_streak,last_activity_date')
      .eq('user_id', userId)
      .maybeSingle(),
    supabase
      .from('lesson_progress')
      .select('module_slug,lesson_slug,completed_at')
      .eq('user_id', userId)
      .not('completed_at', 'is', null),
    supabase
      .from('user_badges')
      .select('badge_slug,awarded_at')
      .eq('user_id', userId)
      .order('awarded_at', { ascending: false }),
    supabase.from('artifact_submissions').select('status').eq('user_id', userId),
    supabase
      .from('flashcards')
      .select('id', { count: 'exact', head: true })
      .eq('user_id', userId)
      .lte('next_review_date', today),
    supabase.from('study_sessions').select('seconds').eq('user_id', userId).eq('date', today).maybeSingle(),
    supabase.from('subscriptions').select('status,plan,expires_at').eq('user_id', userId).limit(1),
    supabase
      .from('certificates')
      .select('part_title,issued_at')
      .eq('user_id', userId)
      .order('issued_at', { ascending: false }),
  ]);
  // A refused query is a failed load, not an empty account.
  const failed = [profile, streak, lessons, badges, artifacts, flashcards, study, subs, certs].find((r) => r.error);
  if (failed?.error) throw new Error(failed.error.message || 'query failed');

  const xp = num((profile.data as { xp?: unknown } | null)?.xp);
  const level = getLevelFromXP(xp);
  const s = (streak.data ?? {}) as Record<string, unknown>;
  const lessonRows = (lessons.data ?? []) as Rows;
  const artifactRows = (artifacts.data ?? []) as Rows;
  const sub = ((subs.data ?? []) as Rows)[0];
  const completed = lessonRows.length;
  return {
    xp,
    currentLevel: level.current,
    nextLevel: level.next,
    levelProgressPercent: level.progressPercent,
    currentStreak: num(s.current_streak),
    longestStreak: num(s.longest_streak),
    weekActivity: weekActivity(lessonRows.map((r) => String(r.completed_at ?? ''))),
    badges: ((badges.data ?? []) as Rows).map((r) => ({
      slug: String(r.badge_slug ?? ''),
      awardedAt: String(r.awarded_at ?? ''),
    })),
    completedLessons: completed,
    totalLessons: TOTAL_LESSONS,
    overallProgressPercent: Math.round((completed / TOTAL_LESSONS) * 100),
    artifactCounts: {
      total: artifactRows.length,
      reviewed: artifactRows.filter((r) => r.status === 'reviewed').length,
      submitted: artifactRows.filter((r) => r.status === 'submitted').length,
    },
    dueFlashcards: flashcards.count ?? 0,
    studyMinutesToday: Math.round(num((study.data as { seconds?: unknown } | null)?.seconds) / 60),
    subscription: sub
      ? {
          status: String(sub.status ?? ''),
          plan: typeof sub.plan === 'string' ? sub.plan : null,
          expiresAt: typeof sub.expires_at === 'string' ? sub.expires_at : null,
        }
      : null,
    certificates: ((certs.data ?? []) as Rows).map((r) => ({
      partTitle: typeof r.part_title === 'string' && r.part_title ? r.part_title : 'Курс',
      issuedAt: String(r.issued_at ?? ''),
    })),
  };
}

export function useProgressData() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const load = useCallback(() => loadProgress(userId as string), [userId]);
  const { data, loading, error, reload } = useRemoteData(userId && supabase ? load : null);
  return { data: data ?? null, loading, error, streakEmoji: getStreakEmoji(data?.currentStreak ?? 0), reload };
}
