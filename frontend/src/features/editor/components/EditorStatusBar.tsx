import { GitBranchIcon } from 'lucide-react';
import { useAppStore } from '@/store';

/** The bottom bar: the repository's branch and last commit until the editor's own fields land. */
export function EditorStatusBar() {
  const gitInfo = useAppStore((s) => s.gitInfo);
  return (
    <footer data-testid="status-bar" className="flex h-6 shrink-0 items-center gap-3 border-t border-m-border px-3 text-[11px] text-m-text-tertiary">
      {gitInfo?.isGit && (
        <span className="flex items-center gap-1">
          <GitBranchIcon className="size-3" />
          <span data-testid="git-branch">{gitInfo.branch}</span>
          {gitInfo.commitHash && <span className="font-mono text-m-text-dim">{gitInfo.commitHash}</span>}
        </span>
      )}
    </footer>
  );
}
