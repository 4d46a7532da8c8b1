import { useEffect, useState } from 'react';
import { ChevronRightIcon } from 'lucide-react';
import { toast } from 'sonner';
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '@/components/ui/context-menu';
import { FileIcon } from '@/shared/components/FileIcon';
import { Loader } from '@/shared/components/Loader';
import { fs } from '@/shared/lib/bridge';
import { messageOf } from '@/shared/lib/errors';
import type { FileEntry } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { copyText } from '../lib/clipboard';
import { registerFolderReload } from '../lib/folderRefresh';
import { treeIndent } from '../lib/overview';

export function entryKey(entry: FileEntry): string {
  return entry.path || entry.name;
}

interface TreeItemProps {
  entry: FileEntry;
  depth: number;
  /** the folder's entries; reports its own failure and then yields an empty list */
  onExpand: (path: string) => Promise<FileEntry[]>;
}

/** One row of the file tree; a folder loads its entries on its first opening. */
export function TreeItem({ entry, depth, onExpand }: TreeItemProps) {
  const [isOpen, setIsOpen] = useState(false);
  const [children, setChildren] = useState<FileEntry[]>(entry.children ?? []);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const active = useAppStore((s) => !entry.isDir && s.openFilePath === entry.path);

  // While open, the folder follows changes on the disk without collapsing.
  useEffect(() => {
    if (!entry.isDir || !isOpen || !loaded) return;
    return registerFolderReload(() => {
      fs.readDir(entry.path).then(setChildren, () => {
        // A folder that went away leaves with its parent's next listing.
      });
    });
  }, [entry.isDir, entry.path, isOpen, loaded]);

  const toggleFolder = async () => {
    const wasOpen = isOpen;
    if (!loaded) {
      setLoading(true);
      let list: FileEntry[];
      try {
        list = await onExpand(entry.path);
      } finally {
        setLoading(false);
      }
      setChildren(list);
      setLoaded(true);
    }
    setIsOpen(!wasOpen);
  };

  const openFile = async () => {
    try {
      const content = await fs.readFile(entry.path);
      useAppStore.getState().setOpenFile(entry.path, content);
    } catch (err) {
      toast.error(t('failedToReadFile'), { description: messageOf(err) });
    }
  };

  const copy = (text: string, done: string, failedText: string) => {
    copyText(text).then(
      () => toast.success(done),
      () => toast.error(failedText),
    );
  };

  const shown = isOpen || loaded;

  return (
    <div data-testid="tree-node" data-path={entry.path}>
      <ContextMenu>
        <ContextMenuTrigger asChild>
          <button
            type="button"
            data-testid="file-entry"
            data-dir={entry.isDir}
            data-open={entry.isDir ? isOpen : undefined}
            aria-expanded={entry.isDir ? isOpen : undefined}
            onClick={() => void (entry.isDir ? toggleFolder() : openFile())}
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
                      isOpen && 'rotate-90',
                    )}
                  />
                ))}
            </span>
            <FileIcon name={entry.name} isDir={entry.isDir} />
            <span className="min-w-0 truncate">{entry.name}</span>
          </button>
        </ContextMenuTrigger>
        <ContextMenuContent>
          {entry.isDir && (
            <>
              <ContextMenuItem onClick={() => void toggleFolder()}>{t('openFolder')}</ContextMenuItem>
              <ContextMenuSeparator />
            </>
          )}
          <ContextMenuItem onClick={() => copy(entry.path, t('pathCopied'), t('failedToCopyPath'))}>
            {t('copyPath')}
          </ContextMenuItem>
          <ContextMenuItem onClick={() => copy(entry.name, t('nameCopied'), t('failedToCopyName'))}>
            {t('copyName')}
          </ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
      {entry.isDir && shown && (
        // Closed folders keep their nodes mounted, so open subfolders keep their state.
        <div
          data-testid="tree-children"
          className={cn(
            'grid transition-[grid-template-rows] duration-200 motion-reduce:transition-none',
            isOpen ? 'grid-rows-[1fr]' : 'grid-rows-[0fr]',
          )}
        >
          <div className="min-h-0 overflow-hidden">
            {children.map((child) => (
              <TreeItem key={entryKey(child)} entry={child} depth={depth + 1} onExpand={onExpand} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
