import { useRef, useState } from 'react';
import { PlusIcon, SearchIcon } from 'lucide-react';
import { Popover, PopoverContent, PopoverTrigger } from '@/components/ui/popover';
import { TabIconSvg } from '@/shared/components/TabIconSvg';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { ProfileButton } from '@/features/academy';
import { dropPositions, filterTabs } from '../lib/reorder';
import { TabRow } from './TabRow';
import { XtermPanel } from './XtermPanel';

export interface TabBarProps {
  onSpawnTab: (command?: string, label?: string, env?: Record<string, string>) => Promise<string | undefined>;
  onCloseTab: (id: string) => void;
  onReopenTab: () => void;
}

function NewTerminalMenu({ onSpawnTab }: Pick<TabBarProps, 'onSpawnTab'>) {
  const [open, setOpen] = useState(false);
  // A chosen entry's tab takes the keyboard: the closing menu must not hand it back to its button.
  const chosen = useRef(false);
  const tools = useAppStore((s) => s.cliTools).filter((tool) => tool.installed);
  // While a connection is up a new tab is a shell on it: an assistant's entry would open that
  // shell under the assistant's name, so the assistants wait for the disconnect.
  const remoteName = useAppStore((s) =>
    s.activeConnectionId === null
      ? null
      : s.activeConnections.find((c) => c.id === s.activeConnectionId)?.config.name || s.activeConnectionId,
  );
  const spawn = (command?: string, label?: string) => {
    chosen.current = true;
    setOpen(false);
    void onSpawnTab(command, label);
  };
  const item =
    'flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-[12px] text-m-text-secondary hover:bg-white/[0.06] hover:text-m-text';
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        if (next) chosen.current = false;
        setOpen(next);
      }}
    >
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="new-terminal"
          className="flex h-8 w-full items-center gap-2 rounded-md px-2 text-[12px] text-m-text-secondary hover:bg-white/[0.05] hover:text-m-text"
        >
          <PlusIcon className="size-3.5" />
          {t('newTerminal')}
        </button>
      </PopoverTrigger>
      <PopoverContent
        side="right"
        align="start"
        className="w-48 p-1"
        data-testid="new-terminal-menu"
        onCloseAutoFocus={(e) => {
          if (chosen.current) e.preventDefault();
        }}
      >
        <button
          type="button"
          className={item}
          title={remoteName === null ? undefined : t('remoteShellOn').replace('{}', remoteName)}
          onClick={() => spawn(undefined, t('terminal'))}
        >
          <TabIconSvg icon="shell" />
          {t('terminal')}
        </button>
        {tools.length > 0 && <div role="separator" className="my-1 h-px bg-m-border" />}
        {remoteName !== null && tools.length > 0 && (
          <p data-testid="assistants-after-disconnect" className="px-2 py-1.5 text-[11px] text-m-text-tertiary">
            {t('assistantsAfterDisconnect').replace('{}', remoteName)}
          </p>
        )}
        {(remoteName === null ? tools : []).map((tool) => (
          <button key={tool.bin} type="button" className={item} onClick={() => spawn(tool.bin, tool.name)}>
            <TabIconSvg icon={tool.bin} />
            {tool.name}
          </button>
        ))}
      </PopoverContent>
    </Popover>
  );
}

/** The terminal area: the tab column and one emulator view per tab. */
export function TabBar({ onSpawnTab, onCloseTab, onReopenTab }: TabBarProps) {
  const tabs = useAppStore((s) => s.tabs);
  const activeTab = useAppStore((s) => s.activeTab);
  const exitedTabs = useAppStore((s) => s.exitedTabs);
  const notifiedTabs = useAppStore((s) => s.notifiedTabs);
  const canReopen = useAppStore((s) => s.closedTabs.length > 0);
  const setActiveTab = useAppStore((s) => s.setActiveTab);
  const focusTerminal = useAppStore((s) => s.focusTerminal);
  const renameTab = useAppStore((s) => s.renameTab);
  const reorderTabs = useAppStore((s) => s.reorderTabs);
  const [search, setSearch] = useState('');
  const [dropTarget, setDropTarget] = useState<string | null>(null);

  const shown = filterTabs(tabs, search);
  const openPlain = () => void onSpawnTab(undefined, t('terminal'));

  return (
    <div data-testid="terminal-area" className="flex h-full min-h-0 w-full">
      <div className="flex w-44 shrink-0 flex-col gap-1 border-r border-m-border p-1.5">
        <NewTerminalMenu onSpawnTab={onSpawnTab} />
        {tabs.length > 1 && (
          <label className="flex h-7 items-center gap-1.5 rounded-md bg-white/[0.03] px-2 text-m-text-tertiary">
            <SearchIcon className="size-3 shrink-0" />
            <input
              data-testid="terminal-search"
              value={search}
              placeholder={t('searchTerminals')}
              onChange={(e) => setSearch(e.target.value)}
              className="min-w-0 flex-1 bg-transparent text-[12px] text-m-text outline-none placeholder:text-m-text-dim"
            />
          </label>
        )}
        <div
          role="tablist"
          aria-orientation="vertical"
          aria-label={t('terminal')}
          className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto"
        >
          {shown.map((tab, index) => {
            const position = tabs.indexOf(tab);
            return (
              <TabRow
                key={tab.id}
                tab={tab}
                index={index}
                active={tab.id === activeTab}
                exited={exitedTabs.has(tab.id)}
                notified={notifiedTabs.has(tab.id)}
                dropTarget={dropTarget === tab.id}
                canCloseOthers={tabs.length > 1}
                canCloseToRight={position < tabs.length - 1}
                canReopen={canReopen}
                onActivate={() => {
                  setActiveTab(tab.id);
                  focusTerminal(tab.id);
                }}
                onRename={(label) => renameTab(tab.id, label)}
                onClose={() => onCloseTab(tab.id)}
                onCloseOthers={() => {
                  for (const other of tabs) if (other.id !== tab.id) onCloseTab(other.id);
                }}
                onCloseToRight={() => {
                  for (const later of tabs.slice(position + 1)) onCloseTab(later.id);
                }}
                onReopen={onReopenTab}
                onNewTerminal={openPlain}
                onDragStart={() => setDropTarget(null)}
                onDragOverRow={() => setDropTarget(tab.id)}
                onDropOn={(from) => {
                  setDropTarget(null);
                  const move = dropPositions(tabs, shown, from, index);
                  if (move) reorderTabs(move[0], move[1]);
                }}
                onDragEnd={() => setDropTarget(null)}
              />
            );
          })}
        </div>
        <ProfileButton />
        {tabs.length === 0 && (
          <button
            type="button"
            onClick={openPlain}
            className="h-8 rounded-md text-[12px] text-m-text-secondary hover:bg-white/[0.05] hover:text-m-text"
          >
            {t('open')}
          </button>
        )}
      </div>
      <div className="relative min-h-0 min-w-0 flex-1">
        {tabs.map((tab) => (
          <XtermPanel key={tab.id} termId={tab.id} isActive={tab.id === activeTab} />
        ))}
        {tabs.length === 0 && (
          <div className="flex h-full flex-col items-center justify-center gap-2 text-[13px] text-m-text-tertiary">
            <span>{t('noOpenTerminals')}</span>
            <button type="button" onClick={openPlain} className="text-m-accent hover:underline">
              {t('openTerminal')}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
