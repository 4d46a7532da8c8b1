import { useEffect, useState } from 'react';
import { PlusIcon, XIcon } from 'lucide-react';
import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { TabIconSvg } from '@/shared/components/TabIconSvg';
import { t } from '@/shared/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';

export interface TerminalAreaProps {
  onSpawnTab: (command?: string, label?: string) => Promise<string | undefined>;
  onCloseTab: (id: string) => void;
  onReopenTab: () => void;
}

const KEEP_CHARS = 4000;
// Escape sequences out, so the plain view shows readable text until the emulator lands.
const ESCAPES = /\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[@-Z\\-_]/g;

/** Until the terminal views land: the tab bar and the active tab's recent output as plain text. */
export function TerminalArea({ onSpawnTab, onCloseTab }: TerminalAreaProps) {
  const tabs = useAppStore((s) => s.tabs);
  const activeTab = useAppStore((s) => s.activeTab);
  const setActiveTab = useAppStore((s) => s.setActiveTab);
  const [output, setOutput] = useState<Record<string, string>>({});

  useHostEvent<{ id: string; data: string }>('pty-output', ({ payload }) => {
    setOutput((all) => ({ ...all, [payload.id]: ((all[payload.id] ?? '') + payload.data).slice(-KEEP_CHARS) }));
  });

  // Output of closed tabs is dropped with them.
  useEffect(() => {
    setOutput((all) => Object.fromEntries(Object.entries(all).filter(([id]) => tabs.some((tab) => tab.id === id))));
  }, [tabs]);

  const text = (output[activeTab] ?? '').replace(ESCAPES, '').replace(/\r(?!\n)/g, '');

  return (
    <div data-testid="terminal-area" className="flex h-full min-h-0 w-full flex-col">
      <div role="tablist" aria-label={t('terminal')} className="flex h-9 shrink-0 items-center gap-0.5 border-b border-m-border px-1.5">
        {tabs.map((tab) => (
          <div
            key={tab.id}
            role="tab"
            aria-selected={tab.id === activeTab}
            data-testid="terminal-tab"
            onClick={() => setActiveTab(tab.id)}
            className={cn(
              'group flex h-7 max-w-[180px] cursor-default items-center gap-1.5 rounded-md px-2 text-[12px]',
              tab.id === activeTab ? 'bg-white/[0.06] text-m-text' : 'text-m-text-tertiary hover:text-m-text-secondary',
            )}
          >
            <TabIconSvg icon={tab.command === 'shell' || !tab.command ? 'shell' : tab.command.split(' ')[0]} />
            <span className="truncate">{tab.label}</span>
            <button
              type="button"
              aria-label={t('closeTab')}
              onClick={(e) => {
                e.stopPropagation();
                onCloseTab(tab.id);
              }}
              className="opacity-0 group-hover:opacity-100"
            >
              <XIcon className="size-3" />
            </button>
          </div>
        ))}
        <button
          type="button"
          aria-label={t('newTerminal')}
          onClick={() => void onSpawnTab(undefined, t('terminal'))}
          className="flex size-7 items-center justify-center rounded-md text-m-text-tertiary hover:bg-white/[0.05]"
        >
          <PlusIcon className="size-3.5" />
        </button>
      </div>
      <pre data-testid="terminal-output" className="min-h-0 flex-1 overflow-auto p-3 font-mono text-[12px] leading-snug whitespace-pre-wrap text-m-text-secondary">
        {text}
      </pre>
    </div>
  );
}
