import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ChevronRightIcon } from 'lucide-react';
import { toast } from 'sonner';
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '@/components/ui/context-menu';
import { ScrollArea } from '@/components/ui/scroll-area';
import { FileIcon } from '@/shared/components/FileIcon';
import { Loader } from '@/shared/components/Loader';
import { fs } from '@/shared/lib/bridge';
import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { messageOf } from '@/shared/lib/errors';
import type { FileEntry } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';
import { prefetchLanguageOf } from '@/features/editor';
import { useAppStore } from '@/store';
import { copyText } from '../lib/clipboard';
import { treeIndent } from '../lib/overview';
import {
  entryKey,
  listedOpenFolders,
  reachableFolders,
  rowWindow,
  TREE_ROW_HEIGHT,
  visibleRows,
  type FolderState,
} from '../lib/treeRows';

async function loadFolder(path: string): Promise<FileEntry[]> {
  try {
    return await fs.readDir(path);
  } catch (err) {
    toast.error(t('failedToReadDir'), { description: messageOf(err) });
    return [];
  }
}

async function openFile(entry: FileEntry): Promise<void> {
  // The grammar loads while the text is read.
  prefetchLanguageOf(entry.name);
  try {
    const content = await fs.readFile(entry.path);
    useAppStore.getState().setOpenFile(entry.path, content);
  } catch (err) {
    toast.error(t('failedToReadFile'), { description: messageOf(err) });
  }
}

function copy(text: string, done: string, failedText: string): void {
  copyText(text).then(
    () => toast.success(done),
    () => toast.error(failedText),
  );
}

interface RowProps {
  entry: FileEntry;
  depth: number;
  open: boolean;
  loading: boolean;
  onToggle: (entry: FileEntry) => void;
}

/** One row of the tree: only rows in view are drawn. */
const TreeRowView = memo(function TreeRowView({ entry, depth, open, loading, onToggle }: RowProps) {
  const active = useAppStore((s) => !entry.isDir && s.openFilePath === entry.path);
  return (
    <div data-testid="tree-node" data-path={entry.path}>
      <button
        type="button"
        data-testid="file-entry"
        data-dir={entry.isDir}
        data-open={entry.isDir ? open : undefined}
        aria-expanded={entry.isDir ? open : undefined}
        onClick={() => (entry.isDir ? onToggle(entry) : void openFile(entry))}
        style={{ paddingLeft: treeIndent(depth) }}
        className={cn(
          'flex h-[26px] w-full items-center gap-1.5 pr-2 text-left text-[11px]',
          active ? 'bg-white/[0.04] text-m-text' : 'text-m-text-secondary hover:bg-white/[0.025]',
        )}
      >
        <span className="flex w-2.5 shrink-0 items-center justify-center">
          {entry.isDir &&
            (loading ? (
              <Loader size="sm" className="size-2.5" />
            ) : (
              <ChevronRightIcon
                className={cn(
                  'size-2.5 transition-transform duration-150 motion-reduce:transition-none',
                  open && 'rotate-90',
                )}
              />
            ))}
        </span>
        <FileIcon name={entry.name} isDir={entry.isDir} />
        <span className="min-w-0 truncate">{entry.name}</span>
      </button>
    </div>
  );
});

/**
 * The project's file tree. A folder loads its entries on its first opening and, while open,
 * follows changes on the disk without collapsing; closed folders keep what they hold. Only the
 * rows in view are drawn, and one context menu serves them all.
 */
export function FileTree({ root }: { root: FileEntry[] }) {
  const [folders, setFolders] = useState<ReadonlyMap<string, FolderState>>(() => new Map());
  const foldersRef = useRef(folders);
  foldersRef.current = folders;
  const [menuEntry, setMenuEntry] = useState<FileEntry | null>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });

  const update = useCallback((path: string, change: (f: FolderState) => FolderState) => {
    setFolders((prev) => {
      const next = new Map(prev);
      next.set(path, change(prev.get(path) ?? { open: false, loading: false, children: null }));
      return next;
    });
  }, []);

  const toggle = useCallback(
    (entry: FileEntry) => {
      const folder = foldersRef.current.get(entry.path);
      if (folder?.loading) return;
      if (folder?.children) {
        update(entry.path, (f) => ({ ...f, open: !f.open }));
        return;
      }
      update(entry.path, (f) => ({ ...f, loading: true }));
      void loadFolder(entry.path).then((children) =>
        update(entry.path, (f) => ({ ...f, loading: false, children, open: !f.open })),
      );
    },
    [update],
  );

  // Folders that left the listings leave with their state.
  useEffect(() => {
    setFolders((prev) => {
      const kept = reachableFolders(root, prev);
      return kept.size === prev.size ? prev : kept;
    });
  }, [root, folders]);

  // The shell reloads the root list on a change; open folders reload their own.
  useHostEvent('fs-changed', () => {
    for (const path of listedOpenFolders(foldersRef.current)) {
      fs.readDir(path).then(
        (children) => update(path, (f) => ({ ...f, children })),
        () => {
          // A folder that went away leaves with its parent's next listing.
        },
      );
    }
  });

  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const measure = () => setView({ top: viewport.scrollTop, height: viewport.clientHeight });
    measure();
    viewport.addEventListener('scroll', measure, { passive: true });
    const resize = new ResizeObserver(measure);
    resize.observe(viewport);
    return () => {
      viewport.removeEventListener('scroll', measure);
      resize.disconnect();
    };
  }, []);

  const rows = useMemo(() => visibleRows(root, folders), [root, folders]);
  const { start, end } = rowWindow(view.top, view.height, rows.length, 10, window.innerHeight);

  // The row under the pointer (or the focused row, for the menu key) is the menu's entry; elsewhere
  // in the list no menu opens.
  const onContextMenu = (event: React.MouseEvent) => {
    const node = (event.target as Element).closest('[data-testid="tree-node"]');
    const row = node ? rows.find((r) => r.entry.path === node.getAttribute('data-path')) : undefined;
    if (!row) {
      event.preventDefault();
      return;
    }
    setMenuEntry(row.entry);
  };

  return (
    <ScrollArea className="h-full" viewportRef={viewportRef}>
      <ContextMenu>
        <ContextMenuTrigger asChild onContextMenu={onContextMenu}>
          <div data-testid="file-list" className="pb-2">
            <div style={{ height: rows.length * TREE_ROW_HEIGHT, paddingTop: start * TREE_ROW_HEIGHT }}>
              {rows.slice(start, end).map(({ entry, depth }) => {
                const folder = entry.isDir ? folders.get(entry.path) : undefined;
                return (
                  <TreeRowView
                    key={entryKey(entry)}
                    entry={entry}
                    depth={depth}
                    open={!!folder?.open}
                    loading={!!folder?.loading}
                    onToggle={toggle}
                  />
                );
              })}
            </div>
          </div>
        </ContextMenuTrigger>
        {menuEntry && (
          <ContextMenuContent>
            {menuEntry.isDir && (
              <>
                <ContextMenuItem onClick={() => toggle(menuEntry)}>{t('openFolder')}</ContextMenuItem>
                <ContextMenuSeparator />
              </>
            )}
            <ContextMenuItem onClick={() => copy(menuEntry.path, t('pathCopied'), t('failedToCopyPath'))}>
              {t('copyPath')}
            </ContextMenuItem>
            <ContextMenuItem onClick={() => copy(menuEntry.name, t('nameCopied'), t('failedToCopyName'))}>
              {t('copyName')}
            </ContextMenuItem>
          </ContextMenuContent>
        )}
      </ContextMenu>
    </ScrollArea>
  );
}
