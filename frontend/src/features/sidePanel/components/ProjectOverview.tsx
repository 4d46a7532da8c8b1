import { useEffect, useState } from 'react';
import {
  ArrowDownIcon,
  ArrowUpIcon,
  CircleIcon,
  FileQuestionIcon,
  GitBranchIcon,
  GitCommitHorizontalIcon,
  LayersIcon,
  MinusIcon,
  PencilIcon,
  PlusIcon,
} from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Separator } from '@/components/ui/separator';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { git } from '@/shared/lib/bridge';
import type { GitInfo, ProjectStats } from '@/shared/lib/types';
import { t, tPlural } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { barWidth, CHANGED_FILES_SHOWN, extensionColor, formatBytes } from '../lib/overview';

const KINDS: Record<string, { icon: typeof PencilIcon; color: string }> = {
  modified: { icon: PencilIcon, color: '#eab308' },
  added: { icon: PlusIcon, color: '#22c55e' },
  deleted: { icon: MinusIcon, color: '#ef4444' },
  untracked: { icon: FileQuestionIcon, color: '#a1a1a8' },
};
const OTHER_KIND = { icon: CircleIcon, color: '#a1a1a8' };

function kindOf(kind: string) {
  return Object.hasOwn(KINDS, kind) ? KINDS[kind] : OTHER_KIND;
}

function Counted({
  count,
  word,
  icon,
  color,
}: {
  count: number;
  word: string;
  icon: typeof ArrowUpIcon;
  color: string;
}) {
  const Icon = icon;
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span className="flex items-center gap-0.5 font-mono text-[10px]" style={{ color }} data-testid={`git-${word}`}>
          <Icon className="size-3" />
          {count}
        </span>
      </TooltipTrigger>
      <TooltipContent>{`${count} ${t(word === 'ahead' ? 'gitAhead' : 'gitBehind')}`}</TooltipContent>
    </Tooltip>
  );
}

function GitSection({ info }: { info: GitInfo }) {
  const changed = info.changedFiles ?? [];
  const changedCount = info.changedCount ?? changed.length;
  return (
    <section data-testid="overview-git" className="flex flex-col gap-2 text-[11px]">
      <div className="flex items-center gap-1.5 text-m-text">
        <GitBranchIcon className="size-3.5 shrink-0 text-m-accent" />
        <span className="truncate" data-testid="overview-branch">
          {info.branch}
        </span>
        {(info.ahead ?? 0) > 0 && <Counted count={info.ahead ?? 0} word="ahead" icon={ArrowUpIcon} color="#22c55e" />}
        {(info.behind ?? 0) > 0 && (
          <Counted count={info.behind ?? 0} word="behind" icon={ArrowDownIcon} color="#ef4444" />
        )}
      </div>
      {info.commitHash && (
        <div className="flex min-w-0 items-center gap-1.5 text-m-text-secondary" data-testid="overview-commit">
          <GitCommitHorizontalIcon className="size-3.5 shrink-0" />
          <span className="shrink-0 font-mono text-m-text-tertiary">{info.commitHash}</span>
          <span className="truncate">{info.commitMessage}</span>
        </div>
      )}
      {changed.length > 0 ? (
        <div className="flex flex-col gap-0.5" data-testid="overview-changes">
          <div className="text-m-text-secondary">
            {t('gitChanges')} ({changedCount})
          </div>
          {changed.slice(0, CHANGED_FILES_SHOWN).map((file) => {
            const { icon: Icon, color } = kindOf(file.kind);
            return (
              <div key={file.file} className="flex min-w-0 items-center gap-1.5" data-testid="overview-changed-file">
                <Icon className="size-3 shrink-0" style={{ color }} />
                <span className="truncate font-mono text-[10px] text-m-text-secondary">{file.file}</span>
              </div>
            );
          })}
          {changedCount > CHANGED_FILES_SHOWN && (
            <div className="text-m-text-tertiary" data-testid="overview-more">
              +{changedCount - CHANGED_FILES_SHOWN} {t('andMore')}
            </div>
          )}
        </div>
      ) : (
        <div className="text-m-text-tertiary">{t('gitNoChanges')}</div>
      )}
    </section>
  );
}

function StatsSection({ stats }: { stats: ProjectStats }) {
  const bars = stats.extensions.slice(0, 6);
  const first = bars[0]?.count ?? 0;
  return (
    <section data-testid="overview-stats" className="flex flex-col gap-2.5 text-[11px]">
      <div className="flex flex-wrap gap-x-3 text-m-text-secondary" data-testid="overview-counts">
        <span>
          <span className="text-m-text">{stats.totalFiles}</span> {tPlural(stats.totalFiles, 'filesCount')}
        </span>
        <span>
          <span className="text-m-text">{stats.totalDirs}</span> {tPlural(stats.totalDirs, 'foldersCount')}
        </span>
        <span className="text-m-text">{formatBytes(stats.totalSizeBytes)}</span>
      </div>
      {stats.stack.length > 0 && (
        <div className="flex flex-wrap items-center gap-1">
          <LayersIcon className="size-3.5 text-m-text-tertiary" />
          {stats.stack.map((label) => (
            <Badge key={label} variant="secondary" className="h-4 px-1.5 text-[10px]">
              {label}
            </Badge>
          ))}
        </div>
      )}
      <div className="flex flex-col gap-1">
        {bars.map(({ ext, count }) => (
          <div key={ext} className="flex items-center gap-2" data-testid="overview-bar">
            <span className="w-10 shrink-0 truncate text-right font-mono text-[10px] text-m-text-secondary">
              .{ext}
            </span>
            <div className="h-1.5 min-w-0 flex-1 rounded-full bg-white/[0.04]">
              <div
                data-testid="overview-bar-fill"
                className="h-full rounded-full opacity-70 transition-[width] duration-500 motion-reduce:transition-none"
                style={{ width: `${barWidth(count, first)}%`, backgroundColor: extensionColor(ext) }}
              />
            </div>
            <span className="w-6 shrink-0 text-right font-mono text-[10px] text-m-text-tertiary">{count}</span>
          </div>
        ))}
      </div>
    </section>
  );
}

/** The project's statistics and its repository summary. */
export function ProjectOverview() {
  const projectPath = useAppStore((s) => s.projectPath);
  const [stats, setStats] = useState<ProjectStats | null>(null);
  // The shared summary, kept current by the app as the working tree and the repository change.
  const info = useAppStore((s) => s.gitInfo);

  useEffect(() => {
    if (!projectPath) return;
    let current = true;
    git.getStats(projectPath).then(
      (next) => current && setStats(next),
      (err: unknown) => console.error('[ProjectOverview]', err),
    );
    useAppStore.getState().refreshGitInfo();
    return () => {
      current = false;
    };
  }, [projectPath]);

  if (!stats && !info) return null;
  const showGit = !!info?.isGit;
  return (
    <ScrollArea className="h-full">
      <div data-testid="project-overview" className="flex flex-col gap-3 px-3 pb-3">
        {showGit && info && <GitSection info={info} />}
        {showGit && stats && <Separator />}
        {stats && <StatsSection stats={stats} />}
      </div>
    </ScrollArea>
  );
}
