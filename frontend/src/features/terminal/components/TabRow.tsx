import { useEffect, useRef, useState } from 'react';
import { XIcon } from 'lucide-react';
import { TabIconSvg } from '@/shared/components/TabIconSvg';
import type { TerminalTab } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from '@/components/ui/context-menu';

export const CLOSE_ANIMATION_MS = 150;

export interface TabRowProps {
  tab: TerminalTab;
  index: number;
  active: boolean;
  exited: boolean;
  notified: boolean;
  dropTarget: boolean;
  canCloseOthers: boolean;
  canCloseToRight: boolean;
  canReopen: boolean;
  onActivate: () => void;
  onRename: (label: string) => void;
  onClose: () => void;
  onCloseOthers: () => void;
  onCloseToRight: () => void;
  onReopen: () => void;
  onNewTerminal: () => void;
  onDragStart: () => void;
  onDragOverRow: () => void;
  onDropOn: (from: number) => void;
  onDragEnd: () => void;
}

export function TabRow(props: TabRowProps) {
  const { tab, index, active, exited, notified } = props;
  const [renaming, setRenaming] = useState(false);
  const [closing, setClosing] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  // A rename chosen in the context menu takes the focus once the menu has closed: the menu
  // traps the focus while it is open and hands it back to the row as it goes.
  const renameFromMenu = useRef(false);
  const focusName = () => {
    inputRef.current?.focus();
    inputRef.current?.select();
  };

  useEffect(() => {
    if (renaming && !renameFromMenu.current) focusName();
  }, [renaming]);

  const close = () => {
    if (closing) return;
    setClosing(true);
    closeTimer.current = setTimeout(props.onClose, CLOSE_ANIMATION_MS);
  };

  const commit = (text: string) => {
    setRenaming(false);
    const label = text.trim();
    if (label) props.onRename(label);
  };

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="tab"
          aria-selected={active}
          data-testid="terminal-row"
          data-tab-id={tab.id}
          draggable={!closing && !renaming}
          // The second click of a double click is the rename's, which then takes the keyboard.
          onClick={(e) => {
            if (e.detail <= 1) props.onActivate();
          }}
          onDoubleClick={() => setRenaming(true)}
          onDragStart={(e) => {
            e.dataTransfer.effectAllowed = 'move';
            e.dataTransfer.setData('text/plain', String(index));
            props.onDragStart();
          }}
          onDragOver={(e) => {
            e.preventDefault();
            e.dataTransfer.dropEffect = 'move';
            props.onDragOverRow();
          }}
          onDrop={(e) => {
            e.preventDefault();
            const from = Number(e.dataTransfer.getData('text/plain'));
            if (Number.isInteger(from)) props.onDropOn(from);
          }}
          onDragEnd={props.onDragEnd}
          className={cn(
            'group relative flex h-8 shrink-0 cursor-default items-center gap-2 rounded-md px-2 text-[12px] transition-all duration-150',
            active
              ? 'bg-white/[0.07] text-m-text'
              : 'text-m-text-tertiary hover:bg-white/[0.03] hover:text-m-text-secondary',
            closing && 'pointer-events-none h-0 scale-95 opacity-0',
            props.dropTarget && 'before:absolute before:inset-x-1 before:top-0 before:h-0.5 before:bg-m-accent',
          )}
        >
          <span className="shrink-0">
            <TabIconSvg icon={tab.command || 'shell'} />
          </span>
          {renaming ? (
            <input
              ref={inputRef}
              defaultValue={tab.label}
              aria-label={t('rename')}
              data-testid="terminal-rename"
              onClick={(e) => e.stopPropagation()}
              onDoubleClick={(e) => e.stopPropagation()}
              onBlur={(e) => commit(e.currentTarget.value)}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === 'Enter') commit(e.currentTarget.value);
                else if (e.key === 'Escape') setRenaming(false);
              }}
              className="min-w-0 flex-1 rounded bg-black/30 px-1 text-[12px] text-m-text outline-none ring-1 ring-m-accent/60"
            />
          ) : (
            <span data-testid="terminal-tab" className={cn('min-w-0 flex-1 truncate', exited && 'opacity-50')}>
              {tab.label}
            </span>
          )}
          {notified ? (
            <span
              data-testid="terminal-dot"
              title={t('processFinished')}
              className="size-1.5 shrink-0 animate-pulse rounded-full bg-m-accent"
            />
          ) : exited ? (
            <span
              data-testid="terminal-dot"
              title={t('processExited')}
              className="size-1.5 shrink-0 rounded-full bg-zinc-500"
            />
          ) : null}
          <span
            role="button"
            tabIndex={0}
            aria-label="close tab"
            onClick={(e) => {
              e.stopPropagation();
              close();
            }}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' && e.key !== ' ') return;
              e.preventDefault();
              e.stopPropagation();
              close();
            }}
            className="flex size-4 shrink-0 items-center justify-center rounded opacity-0 group-hover:opacity-100 hover:bg-white/10 focus:opacity-100"
          >
            <XIcon className="size-3" />
          </span>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent
        onCloseAutoFocus={(e) => {
          if (!renameFromMenu.current) return;
          renameFromMenu.current = false;
          e.preventDefault();
          focusName();
        }}
      >
        <ContextMenuItem
          onSelect={() => {
            renameFromMenu.current = true;
            setRenaming(true);
          }}
        >
          {t('rename')}
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={close}>{t('close')}</ContextMenuItem>
        <ContextMenuItem disabled={!props.canCloseOthers} onSelect={props.onCloseOthers}>
          {t('closeOthers')}
        </ContextMenuItem>
        <ContextMenuItem disabled={!props.canCloseToRight} onSelect={props.onCloseToRight}>
          {t('closeToRight')}
        </ContextMenuItem>
        <ContextMenuItem disabled={!props.canReopen} onSelect={props.onReopen}>
          {t('reopenClosedTab')}
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={props.onNewTerminal}>{t('newTerminal')}</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
