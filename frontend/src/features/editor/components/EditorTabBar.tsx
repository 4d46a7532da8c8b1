import { useState } from 'react';
import { ServerIcon, XIcon } from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { FileIcon } from '@/shared/components/FileIcon';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { isDirty, type EditorTab } from '../store/editorSlice';
import { connectionNameOf, isTabDetached } from '../lib/remoteTab';

interface EditorTabBarProps {
  tabs: EditorTab[];
  activeTab: string | null;
  onClose: (key: string) => void;
}

/** The strip of open files: click to show, drag to reorder, a dot while unsaved. */
export function EditorTabBar({ tabs, activeTab, onClose }: EditorTabBarProps) {
  const setActiveEditorTab = useAppStore((s) => s.setActiveEditorTab);
  const reorderEditorTabs = useAppStore((s) => s.reorderEditorTabs);
  const connections = useAppStore((s) => s.activeConnections);
  const saved = useAppStore((s) => s.savedConnections);
  const [dropIndex, setDropIndex] = useState<number | null>(null);

  return (
    <div
      role="tablist"
      data-testid="editor-tabs"
      className="flex h-9 shrink-0 items-stretch overflow-x-auto overflow-y-hidden border-b border-m-border"
    >
      {tabs.map((tab, index) => {
        const active = tab.key === activeTab;
        const dirty = isDirty(tab);
        const remote = tab.connectionId !== null;
        const detached = isTabDetached(tab, connections);
        return (
          <div
            key={tab.key}
            role="tab"
            aria-selected={active}
            data-testid="editor-tab"
            data-path={tab.path}
            data-connection={tab.connectionId ?? undefined}
            data-detached={remote ? detached : undefined}
            title={remote ? `${connectionNameOf(tab, connections, saved)}: ${tab.path}` : undefined}
            data-dirty={dirty}
            data-deleted={tab.deletedOnDisk ? true : undefined}
            draggable
            onClick={() => setActiveEditorTab(tab.key)}
            onDragStart={(e) => {
              e.dataTransfer.effectAllowed = 'move';
              e.dataTransfer.setData('text/plain', String(index));
            }}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = 'move';
              setDropIndex(index);
            }}
            onDragLeave={() => setDropIndex((current) => (current === index ? null : current))}
            onDrop={(e) => {
              e.preventDefault();
              setDropIndex(null);
              const from = Number.parseInt(e.dataTransfer.getData('text/plain'), 10);
              if (Number.isInteger(from) && from !== index) reorderEditorTabs(from, index);
            }}
            onDragEnd={() => setDropIndex(null)}
            className={cn(
              'group relative flex min-w-[100px] max-w-[180px] shrink-0 cursor-pointer items-center gap-1.5 border-r border-m-border px-2.5 text-[12px]',
              active ? 'bg-m-bg-raised text-m-text' : 'text-m-text-tertiary hover:text-m-text-secondary',
            )}
          >
            {dropIndex === index && (
              <span data-testid="drop-marker" className="absolute inset-y-0 left-0 w-px bg-m-accent" />
            )}
            {remote && (
              <ServerIcon
                data-testid="editor-tab-remote"
                aria-label={detached ? t('sshDisconnected') : t('sshRemote')}
                className={cn('size-3 shrink-0', detached ? 'text-red-400' : 'text-emerald-400')}
              />
            )}
            <FileIcon name={tab.name} isDir={false} />
            <span
              className={cn(
                'min-w-0 flex-1 truncate',
                detached && 'italic opacity-70',
                tab.deletedOnDisk && 'text-red-300 line-through',
              )}
              title={tab.deletedOnDisk ? t('editorDiskDeletedMark') : undefined}
            >
              {tab.name}
            </span>
            <Tooltip>
              <TooltipTrigger asChild>
                <button
                  type="button"
                  data-testid="editor-tab-close"
                  aria-label={dirty ? 'unsaved changes' : 'close tab'}
                  onClick={(e) => {
                    e.stopPropagation();
                    onClose(tab.key);
                  }}
                  className="flex size-4 shrink-0 items-center justify-center rounded hover:bg-white/[0.08]"
                >
                  {dirty ? (
                    <span data-testid="dirty-dot" className="size-2 rounded-full bg-m-accent" />
                  ) : (
                    <XIcon className="size-3 opacity-0 group-hover:opacity-100" />
                  )}
                </button>
              </TooltipTrigger>
              <TooltipContent side="bottom">{dirty ? t('unsavedChanges') : t('closeTab')}</TooltipContent>
            </Tooltip>
          </div>
        );
      })}
    </div>
  );
}
