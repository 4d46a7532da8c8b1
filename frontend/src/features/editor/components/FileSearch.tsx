import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import {
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
} from '@/components/ui/command';
import { FileIcon } from '@/shared/components/FileIcon';
import { fs } from '@/shared/lib/bridge';
import { messageOf } from '@/shared/lib/errors';
import type { FileEntry } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { prefetchLanguageOf } from '../lib/prefetchLanguage';
import { filterCandidates, flattenFiles, relativeToProject } from '../lib/quickOpen';

/** Quick open: finds a project file at any depth by name and opens it in the editor. */
export function FileSearch() {
  const open = useAppStore((s) => s.fileSearchOpen);
  const setOpen = useAppStore((s) => s.setFileSearchOpen);
  const projectPath = useAppStore((s) => s.projectPath);
  const fileTree = useAppStore((s) => s.fileTree);
  const [text, setText] = useState('');
  const [projectFiles, setProjectFiles] = useState<FileEntry[] | null>(null);

  useEffect(() => setProjectFiles(null), [projectPath]);

  // Each opening lists the project afresh, so files added since show up.
  useEffect(() => {
    if (!open || !projectPath) return;
    let current = true;
    fs.listProjectFiles(projectPath).then(
      (files) => current && setProjectFiles(files),
      (err: unknown) => console.error('[FileSearch]', err),
    );
    return () => {
      current = false;
    };
  }, [open, projectPath]);

  // Worked out only while shown: the dialog stays mounted with the whole page. The list is made
  // once per listing, not once per key.
  const treeFiles = useMemo(
    () => (open && !projectFiles ? flattenFiles(fileTree) : null),
    [open, projectFiles, fileTree],
  );
  const rows = open ? filterCandidates(projectFiles ?? treeFiles ?? [], text) : [];

  const close = () => {
    setOpen(false);
    setText('');
  };

  const choose = async (entry: FileEntry) => {
    close();
    // The grammar loads while the text is read.
    prefetchLanguageOf(entry.name);
    try {
      const content = await fs.readFile(entry.path);
      useAppStore.getState().setOpenFile(entry.path, content);
    } catch (err) {
      toast.error(t('failedToOpenFile'), { description: messageOf(err) });
    }
  };

  return (
    <CommandDialog
      open={open}
      onOpenChange={(next) => (next ? setOpen(true) : close())}
      title={t('searchFiles')}
      description={t('findFile')}
      showCloseButton={false}
    >
      <CommandInput data-testid="file-search-input" placeholder={t('fileName')} value={text} onValueChange={setText} />
      <CommandList>
        <CommandEmpty>{t('fileNotFound')}</CommandEmpty>
        {rows.length > 0 && (
          <CommandGroup heading={text !== '' ? `${t('found')}: ${rows.length}` : t('files')}>
            {rows.map((entry) => (
              <CommandItem
                key={entry.path}
                value={entry.path}
                data-testid="file-search-row"
                onSelect={() => void choose(entry)}
              >
                <FileIcon name={entry.name} isDir={false} />
                <span className="truncate">{entry.name}</span>
                <span className="ml-auto max-w-[200px] truncate font-mono text-[10px] text-m-text-tertiary">
                  {relativeToProject(entry.path, projectPath)}
                </span>
              </CommandItem>
            ))}
          </CommandGroup>
        )}
      </CommandList>
    </CommandDialog>
  );
}
