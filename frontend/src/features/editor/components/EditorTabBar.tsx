import { useState } from 'react';
import { XIcon } from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { FileIcon } from '@/shared/components/FileIcon';
import { t } from '@/shared/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { isDirty, type EditorTab } from '../store/editorSlice';

interface EditorTabBarProps {
  tabs: EditorTab[];
  activeTab: string | null;
  onClose: (path: string) => void;
}

/** The strip of open files: click to show, drag to reorder, a dot while unsaved. */
export function EditorTabBar({ tabs, activeTab, onClose }: EditorTabBarProps) {
  const setActiveEditorTab = useAppStore((s) => s.setActiveEditorTab);
  const reorderEditorTabs = useAppStore((s) => s.reorderEditorTabs);
  const [dropIndex, setDropIndex] = useState<number | null>(null);

  return (
    <div
      role="tablist"
      data-testid="editor-tabs"
      className="flex h-9 shrink-0 items-stretch overflow-x-auto overflow-y-hidden border-b border-m-border"
    >
      {tabs.map((tab, index) => {
        const active = tab.path === activeTab;
        const dirty = isDirty(tab);
        return (
          <div
            key={tab.path}
            role="tab"
            aria-selected={active}
            data-testid="editor-tab"
            data-path={tab.path}
            data-dirty={dirty}
            draggable
            onClick={() => setActiveEditorTab(tab.path)}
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
            {dropIndex === index && <span data-testid="drop-marker" className="absolute inset-y-0 left-0 w-px bg-m-accent" />}
            <FileIcon name={tab.name} isDir={false} />
            <span className="min-w-0 flex-1 truncate">{tab.name}</span>
            <Tooltip>
              <TooltipTrigger asChild>
                <button
                  type="button"
                  data-testid="editor-tab-close"
                  aria-label={dirty ? 'unsaved changes' : 'close tab'}
                  onClick={(e) => {
                    e.stopPropagation();
                    onClose(tab.path);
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
