import type { ChangedFile } from '@/shared/lib/types';

/** How many changed files the panel lists before the "+N..." line. */
export const MAX_FILE_ROWS = 20;

/** The age of an entry in whole seconds, minutes or hours. */
export function formatAge(timestamp: number, now: number): string {
  const d = Math.floor((now - timestamp) / 1000);
  if (d < 60) return `${d}s`;
  if (d < 3600) return `${Math.floor(d / 60)}m`;
  return `${Math.floor(d / 3600)}h`;
}

/** The last line under a cut list, or null when everything is shown. */
export function overflowLine(total: number, shown = MAX_FILE_ROWS): string | null {
  return total > shown ? `+${total - shown}...` : null;
}

/** The changes not yet present when the project was opened, compared by file text only. */
export function changesSinceOpening(changed: ChangedFile[] | undefined, sessionStartFiles: string[]): ChangedFile[] {
  const before = new Set(sessionStartFiles);
  return (changed ?? []).filter((f) => !before.has(f.file));
}
