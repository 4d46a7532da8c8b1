import { useState } from 'react';
import { ChevronDownIcon, ChevronRightIcon, MinusIcon, PlusIcon } from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import type { StagedFile } from '@/shared/lib/types';
import { splitFilePath } from '../lib/gitView';
import { gitKindStyle } from '../lib/kinds';

export interface FileListProps {
  title: string;
  files: StagedFile[];
  action: 'stage' | 'unstage';
  allActionLabel: string;
  onFileAction: (file: string) => void;
  onAllAction: () => void;
}

/** One collapsible section of the panel: a header with the all-action, then a row per file. */
export function FileList({ title, files, action, allActionLabel, onFileAction, onAllAction }: FileListProps) {
  const [collapsed, setCollapsed] = useState(false);
  const ActionIcon = action === 'stage' ? PlusIcon : MinusIcon;
  const Chevron = collapsed ? ChevronRightIcon : ChevronDownIcon;

  return (
    <section data-testid={`git-section-${action}`} aria-label={title}>
      <div className="flex h-6 w-full items-center pr-2 text-[11px] font-medium text-m-text-secondary hover:text-m-text">
        <button
          type="button"
          aria-expanded={!collapsed}
          onClick={() => setCollapsed((c) => !c)}
          className="flex h-full min-w-0 flex-1 items-center gap-1 pl-2 text-left"
        >
          <Chevron className="size-3 shrink-0" />
          <span className="min-w-0 flex-1 truncate">{`${title} (${files.length})`}</span>
        </button>
        <Tooltip>
          <TooltipTrigger asChild>
            <button
              type="button"
              aria-label={allActionLabel}
              data-testid={`git-${action}-all`}
              className="flex size-5 shrink-0 items-center justify-center rounded hover:bg-m-bg-elevated"
              onClick={onAllAction}
            >
              <ActionIcon className="size-3" />
            </button>
          </TooltipTrigger>
          <TooltipContent side="left">{allActionLabel}</TooltipContent>
        </Tooltip>
      </div>
      {!collapsed && (
        <ul>
          {files.map((f) => {
            const { Icon, color } = gitKindStyle(f.kind);
            const { name, folder } = splitFilePath(f.file);
            return (
              <li
                key={f.file}
                data-testid="git-file"
                data-file={f.file}
                data-kind={f.kind}
                className="group flex h-[22px] items-center gap-1.5 pl-6 pr-2 hover:bg-m-bg-elevated"
              >
                <Icon className="size-3 shrink-0" style={{ color }} aria-hidden />
                <span className="shrink-0 font-mono text-[10px] text-m-text">{name}</span>
                {folder !== null && (
                  <span className="min-w-0 truncate font-mono text-[10px] text-m-text-tertiary">{folder}</span>
                )}
                <button
                  type="button"
                  aria-label={action === 'stage' ? 'stage file' : 'unstage file'}
                  className="ml-auto flex size-4 shrink-0 items-center justify-center rounded text-m-text-secondary opacity-0 hover:text-m-text focus-visible:opacity-100 group-hover:opacity-100"
                  onClick={() => onFileAction(f.file)}
                >
                  <ActionIcon className="size-3" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
