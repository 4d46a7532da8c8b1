import { BarChart3Icon, Code2Icon, HouseIcon, RocketIcon, TrophyIcon, UsersIcon, type LucideIcon } from 'lucide-react';
import { t, type TranslationKey } from '@/shared/i18n';
import type { AppMode } from '@/shared/lib/types';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';

/** The six modes in the switcher's order, with their label keys and icons. */
export const MODES: { mode: AppMode; label: TranslationKey; Icon: LucideIcon }[] = [
  { mode: 'developer', label: 'workspace', Icon: Code2Icon },
  { mode: 'home', label: 'home', Icon: HouseIcon },
  { mode: 'projects', label: 'projects', Icon: RocketIcon },
  { mode: 'progress', label: 'progress', Icon: BarChart3Icon },
  { mode: 'feed', label: 'feed', Icon: UsersIcon },
  { mode: 'leaderboard', label: 'leaderboard', Icon: TrophyIcon },
];

/** The title bar's switch between the coding workspace and the learning screens. */
export function ModeSwitcher() {
  const appMode = useAppStore((s) => s.appMode);
  const setAppMode = useAppStore((s) => s.setAppMode);
  return (
    <div
      role="tablist"
      aria-label="Mode"
      data-moriv-drag-region=""
      data-testid="mode-switcher"
      className="flex shrink-0 items-center gap-0.5 rounded-lg border border-m-border bg-white/[0.02] p-0.5"
    >
      {MODES.map(({ mode, label, Icon }) => {
        const active = mode === appMode;
        return (
          <button
            key={mode}
            type="button"
            role="tab"
            aria-selected={active}
            data-mode={mode}
            title={t(label)}
            onClick={() => setAppMode(mode)}
            className={cn(
              'flex h-6 items-center gap-1.5 rounded-md px-2 text-[12px] transition-colors',
              active ? 'bg-white/[0.09] text-white shadow-sm' : 'text-m-text-dim hover:text-m-text',
            )}
          >
            <Icon className="size-3.5 shrink-0" strokeWidth={active ? 2.5 : 2} />
            {/* Shown when the title bar's middle has room for every label (see TitleBar). */}
            <span className="sr-only @min-[640px]:not-sr-only">{t(label)}</span>
          </button>
        );
      })}
    </div>
  );
}
