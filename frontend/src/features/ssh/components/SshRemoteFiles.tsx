import { useCallback, useEffect, useState } from 'react';
import { ChevronDownIcon, ChevronRightIcon, FileIcon, FolderIcon, RefreshCwIcon } from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import type { FileEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { messageOf } from '@/shared/lib/errors';

interface Props {
  connectionId: string;
  root: string;
}

function Entry({ entry, connectionId, depth }: { entry: FileEntry; connectionId: string; depth: number }) {
  const [children, setChildren] = useState<FileEntry[] | null>(null);
  const [open, setOpen] = useState(false);

  const click = async () => {
    try {
      if (entry.isDir) {
        if (!open && children === null) setChildren(await fs.readDir(entry.path, connectionId));
        setOpen((o) => !o);
        return;
      }
      // The tab keeps the connection, so its save goes back over SSH.
      const content = await fs.readFile(entry.path, connectionId);
      useAppStore.getState().setOpenFile(entry.path, content, connectionId);
    } catch (err) {
      toast.error(t(entry.isDir ? 'failedToLoadFiles' : 'failedToOpenFile'), { description: messageOf(err) });
    }
  };

  const Chevron = open ? ChevronDownIcon : ChevronRightIcon;
  return (
    <li>
      <button
        type="button"
        data-testid="ssh-remote-entry"
        data-path={entry.path}
        onClick={() => void click()}
        style={{ paddingLeft: 6 + depth * 12 }}
        className="flex w-full items-center gap-1 rounded py-0.5 pr-1 text-left text-[12px] text-m-text-secondary hover:bg-m-bg-raised hover:text-m-text"
      >
        {entry.isDir ? <Chevron className="size-3 shrink-0" /> : <span className="w-3 shrink-0" />}
        {entry.isDir ? <FolderIcon className="size-3.5 shrink-0" /> : <FileIcon className="size-3.5 shrink-0" />}
        <span className="truncate">{entry.name}</span>
      </button>
      {open && children && (
        <ul>
          {children.map((c) => (
            <Entry key={c.path} entry={c} connectionId={connectionId} depth={depth + 1} />
          ))}
        </ul>
      )}
    </li>
  );
}

/** The active connection's files, from its home folder down, one level per expansion. */
export function SshRemoteFiles({ connectionId, root }: Props) {
  const [entries, setEntries] = useState<FileEntry[] | null>(null);

  const load = useCallback(async () => {
    try {
      setEntries(await fs.readDir(root, connectionId));
    } catch (err) {
      setEntries([]);
      toast.error(t('failedToLoadFiles'), { description: messageOf(err) });
    }
  }, [root, connectionId]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <div data-testid="ssh-remote-files" className="flex min-h-0 flex-col border-t border-m-border">
      <div className="flex h-8 shrink-0 items-center justify-between gap-1 px-3">
        <span className="truncate text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary" title={root}>
          {t('sshRemoteFiles')} <span className="font-mono normal-case">{root}</span>
        </span>
        <span className="flex shrink-0">
          <button
            type="button"
            aria-label={t('refresh')}
            title={t('refresh')}
            onClick={() => void load()}
            className="rounded p-1 text-m-text-tertiary hover:bg-m-bg-raised hover:text-m-text"
          >
            <RefreshCwIcon className="size-3.5" />
          </button>
        </span>
      </div>
      <ul className="min-h-0 overflow-auto px-1.5 pb-2">
        {(entries ?? []).map((e) => (
          <Entry key={e.path} entry={e} connectionId={connectionId} depth={0} />
        ))}
      </ul>
    </div>
  );
}
