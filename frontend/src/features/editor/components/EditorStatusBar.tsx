import { GitBranchIcon } from 'lucide-react';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { formatSize, languageLabel } from '../lib/format';
import { activeTabOf } from '../store/editorSlice';

/** The bottom bar: branch and changes, then the cursor, encoding, tab size, language and size. */
export function EditorStatusBar() {
  const gitInfo = useAppStore((s) => s.gitInfo);
  const cursorInfo = useAppStore((s) => s.cursorInfo);
  const tabSize = useAppStore((s) => s.settings.tabSize);
  // Plain values, so only what the bar shows redraws it.
  const language = useAppStore((s) => activeTabOf(s)?.language ?? null);
  const size = useAppStore((s) => activeTabOf(s)?.content.length ?? null);
  const note = useAppStore((s) => s.editorNote);
  const changed = gitInfo?.changedCount ?? 0;

  // Its own layout and paint box: the line and column change with every key, and the rest of
  // the page need not be laid out again for that.
  return (
    <footer
      data-testid="status-bar"
      className="flex h-6 shrink-0 [contain:strict] items-center justify-between gap-3 border-t border-m-border bg-m-bg-surface px-3 text-[11px] text-m-text-secondary"
    >
      <div className="flex min-w-0 items-center gap-3">
        {gitInfo?.isGit && gitInfo.branch && (
          <span className="flex items-center gap-1">
            <GitBranchIcon className="size-3" />
            <span data-testid="git-branch">{gitInfo.branch}</span>
            {changed > 0 && (
              <span
                data-testid="git-changed-count"
                className="rounded-full bg-white/[0.08] px-1.5 text-[10px] leading-4"
              >
                {changed}
              </span>
            )}
          </span>
        )}
        {note && (
          <span data-testid="editor-note" role="status" className="truncate text-m-text">
            {note}
          </span>
        )}
        {cursorInfo && (
          <span data-testid="cursor-position">
            {t('statusBarLine')} {cursorInfo.line}, {t('statusBarCol')} {cursorInfo.col}
            {cursorInfo.selected > 0 && (
              <span className="text-m-text-tertiary">
                {' '}
                ({cursorInfo.selected} {t('statusBarSelected')})
              </span>
            )}
          </span>
        )}
      </div>
      {cursorInfo && (
        <div data-testid="status-right" className="flex shrink-0 items-center gap-1.5 text-m-text-tertiary">
          <span>UTF-8</span>
          <span>·</span>
          <span>
            {t('statusBarSpaces')}: {tabSize}
          </span>
          <span>·</span>
          <span data-testid="status-language">{languageLabel(language)}</span>
          {size !== null && (
            <>
              <span>·</span>
              <span data-testid="status-size">{formatSize(size)}</span>
            </>
          )}
        </div>
      )}
    </footer>
  );
}
