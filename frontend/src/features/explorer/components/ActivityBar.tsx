import { FileIcon } from '@/shared/components/FileIcon';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { SshRemotePanel } from '@/features/ssh';

/** Until the explorer lands: the project's top-level entries, folders first as listed. */
export function ActivityBar() {
  const fileTree = useAppStore((s) => s.fileTree);
  const projectName = useAppStore((s) => s.projectName);
  return (
    <aside data-testid="file-list" aria-label={t('files')} className="flex h-full w-[220px] shrink-0 flex-col border-l border-m-border">
      <div className="flex h-9 shrink-0 items-center px-3 text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
        {projectName}
      </div>
      <ul className="min-h-0 flex-1 overflow-auto px-1.5 pb-2">
        {fileTree.map((entry) => (
          <li key={entry.path} data-testid="file-entry" className="flex items-center gap-2 rounded px-2 py-[3px] text-[12px] text-m-text-secondary">
            <FileIcon name={entry.name} isDir={entry.isDir} />
            <span className="truncate">{entry.name}</span>
          </li>
        ))}
      </ul>
      {/* Until the side panel's tabs land, the remote tab's body sits under the files. */}
      <div className="max-h-[50%] shrink-0 overflow-auto border-t border-m-border">
        <SshRemotePanel />
      </div>
    </aside>
  );
}
