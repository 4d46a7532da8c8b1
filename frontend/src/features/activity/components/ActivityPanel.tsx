import { useEffect, useMemo } from 'react';
import {
  FilePenIcon,
  FileQuestionIcon,
  MinusIcon,
  PlusIcon,
  RefreshCwIcon,
  TerminalIcon,
  type LucideIcon,
} from 'lucide-react';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { changesSinceOpening, formatAge, MAX_FILE_ROWS, overflowLine } from '../lib/activityView';

const FILE_KINDS: Record<string, { Icon: LucideIcon; color: string }> = {
  modified: { Icon: FilePenIcon, color: '#eab308' },
  added: { Icon: PlusIcon, color: '#22c55e' },
  deleted: { Icon: MinusIcon, color: '#ef4444' },
  untracked: { Icon: FileQuestionIcon, color: '#a1a1a8' },
};
const OTHER_KIND = FILE_KINDS.modified;

const headingClass = 'px-3 pb-1 pt-2 text-[10px] font-medium uppercase tracking-wider text-m-text-tertiary';

/** What happened in this session: commands started in terminals and files changed since opening. */
export function ActivityPanel() {
  const projectPath = useAppStore((s) => s.projectPath);
  const activityLog = useAppStore((s) => s.activityLog);
  const sessionStartFiles = useAppStore((s) => s.sessionStartFiles);
  const gitInfo = useAppStore((s) => s.gitInfo);
  // The summary is the shared one, kept current by the app; opening the panel reads it anew.
  const fileChanges = useMemo(
    () => (gitInfo?.isGit ? changesSinceOpening(gitInfo.changedFiles, sessionStartFiles) : []),
    [gitInfo, sessionStartFiles],
  );
  const refresh = () => {
    if (useAppStore.getState().projectPath) useAppStore.getState().refreshGitInfo();
  };

  useEffect(() => {
    if (projectPath) useAppStore.getState().refreshGitInfo();
  }, [projectPath]);

  const commands = activityLog.filter((e) => e.type === 'command');
  const now = Date.now();
  const more = overflowLine(fileChanges.length);

  return (
    <div data-testid="activity-panel" className="relative flex h-full min-h-0 flex-col">
      <button
        type="button"
        aria-label="refresh activity"
        onClick={refresh}
        className="absolute right-2 top-1.5 z-10 flex size-5 items-center justify-center rounded text-m-text-tertiary hover:bg-m-bg-elevated hover:text-m-text"
      >
        <RefreshCwIcon className="size-3" />
      </button>
      {activityLog.length === 0 && fileChanges.length === 0 && (
        <div className="flex flex-1 items-center justify-center text-[11px] text-m-text-tertiary">
          {t('noActivityYet')}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto pb-2">
        {commands.length > 0 && (
          <section data-testid="activity-commands">
            <div className={headingClass}>{t('commandRun')}</div>
            <ul>
              {commands.map((entry) => (
                <li key={entry.id} data-testid="activity-command" className="flex h-[22px] items-center gap-1.5 px-3">
                  <TerminalIcon className="size-3 shrink-0 text-m-accent" aria-hidden />
                  <span className="min-w-0 flex-1 truncate font-mono text-[10px] text-m-text-secondary">
                    {entry.label}
                  </span>
                  <span data-testid="activity-age" className="shrink-0 text-[9px] tabular-nums text-m-text-tertiary">
                    {formatAge(entry.timestamp, now)}
                  </span>
                </li>
              ))}
            </ul>
          </section>
        )}
        {fileChanges.length > 0 && (
          <section data-testid="activity-files">
            <div className={headingClass}>{`${t('fileChanged')} (${fileChanges.length})`}</div>
            <ul>
              {fileChanges.slice(0, MAX_FILE_ROWS).map((f) => {
                const { Icon, color } = FILE_KINDS[f.kind] ?? OTHER_KIND;
                return (
                  <li
                    key={f.file}
                    data-testid="activity-file"
                    data-kind={f.kind}
                    className="flex h-[22px] items-center gap-1.5 px-3"
                  >
                    <Icon className="size-3 shrink-0" style={{ color }} aria-hidden />
                    <span className="min-w-0 truncate font-mono text-[10px] text-m-text-secondary">{f.file}</span>
                  </li>
                );
              })}
            </ul>
            {more && (
              <div data-testid="activity-more" className="px-3 text-[10px] text-m-text-tertiary">
                {more}
              </div>
            )}
          </section>
        )}
      </div>
    </div>
  );
}
