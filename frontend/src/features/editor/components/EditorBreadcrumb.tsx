import { Fragment } from 'react';
import { ChevronRightIcon } from 'lucide-react';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { breadcrumbPieces } from '../lib/format';
import { activeTabOf } from '../store/editorSlice';

/** The active tab's path, below the project folder when it lies there. */
export function EditorBreadcrumb() {
  // Plain texts, so an edit of the tab's text draws nothing here.
  const path = useAppStore((s) => activeTabOf(s)?.path);
  const name = useAppStore((s) => activeTabOf(s)?.name);
  const projectPath = useAppStore((s) => s.projectPath);
  if (path === undefined || name === undefined) return <div className="h-6 shrink-0" />;
  const pieces = breadcrumbPieces(path, name, projectPath);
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
