import { Fragment } from 'react';
import { ChevronRightIcon } from 'lucide-react';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { breadcrumbPieces } from '../lib/format';

/** The active tab's path, below the project folder when it lies there. */
export function EditorBreadcrumb() {
  const tab = useAppStore((s) => s.editorTabs.find((candidate) => candidate.key === s.activeEditorTab));
  const projectPath = useAppStore((s) => s.projectPath);
  if (!tab) return <div className="h-6 shrink-0" />;
  const pieces = breadcrumbPieces(tab.path, tab.name, projectPath);
  return (
    <nav
      data-testid="editor-breadcrumb"
      className="flex h-6 shrink-0 items-center gap-0.5 overflow-hidden px-3 text-[11px]"
    >
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && <ChevronRightIcon className="size-3 shrink-0 text-m-text-tertiary" />}
          <span
            className={cn(
              'shrink-0 truncate',
              i === pieces.length - 1 ? 'font-medium text-m-text' : 'text-m-text-tertiary',
            )}
          >
            {piece}
          </span>
        </Fragment>
      ))}
    </nav>
  );
}
