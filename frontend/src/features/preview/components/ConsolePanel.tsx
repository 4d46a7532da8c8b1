import { memo, useState } from 'react';
import { t, tPlural } from '@/shared/i18n';
import type { ConsoleEntry, ConsoleLevel } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { LEVEL_CONFIG, formatArgs, formatTime, isLongText } from '../lib/format';
import type { ConsoleFilter } from '../store/previewSlice';
import { EntryListPanel } from './EntryListPanel';
import { FilterButtons } from './FilterButtons';

export const FILTER_OPTIONS: { value: ConsoleFilter; label: string }[] = [
  { value: 'all', label: 'filterAll' },
  { value: 'error', label: 'filterErrors' },
  { value: 'warn', label: 'filterWarnings' },
  { value: 'log', label: 'filterLogs' },
  { value: 'info', label: 'filterInfo' },
  { value: 'debug', label: 'filterDebug' },
];

// Entries never change once stored: a row is drawn once, not again for every entry that follows.
const ConsoleRow = memo(function ConsoleRow({ entry }: { entry: ConsoleEntry }) {
  const [open, setOpen] = useState(false);
  const text = formatArgs(entry.args);
  const long = isLongText(text);
  const config = LEVEL_CONFIG[entry.level as ConsoleLevel] ?? LEVEL_CONFIG.log;
  const bg = entry.level === 'error' ? 'bg-red-500/10' : entry.level === 'warn' ? 'bg-amber-500/10' : '';
  return (
    <div
      data-testid="console-row"
      data-level={entry.level}
      className={`flex gap-2 px-2 py-0.5 font-mono text-[11px] ${bg}`}
    >
      <span className="shrink-0 text-m-text-tertiary">{formatTime(entry.timestamp)}</span>
      <span data-testid="console-badge" className={`w-7 shrink-0 ${config.color}`}>
        {config.badge}
      </span>
      <div className={`min-w-0 flex-1 ${config.color}`}>
        <div
          data-testid="console-text"
          className={`whitespace-pre-wrap break-all ${long && !open ? 'line-clamp-3' : ''}`}
          onClick={() => long && setOpen(!open)}
        >
          {text}
        </div>
        {long && !open && (
          <button type="button" className="text-[10px] text-m-accent" onClick={() => setOpen(true)}>
            {t('previewMore')}
          </button>
        )}
        {open && entry.stack && (
          <pre className="whitespace-pre-wrap text-[10px] text-m-text-tertiary">{entry.stack}</pre>
        )}
      </div>
    </div>
  );
});

export function ConsolePanel() {
  const logs = useAppStore((s) => s.consoleLogs);
  const filter = useAppStore((s) => s.consoleFilter);
  const setFilter = useAppStore((s) => s.setConsoleFilter);
  const clear = useAppStore((s) => s.clearConsole);
  const dropped = useAppStore((s) => s.consoleDropped);
  const shown = filter === 'all' ? logs : logs.filter((e) => e.level === filter);
  const errors = logs.filter((e) => e.level === 'error').length;
  const warnings = logs.filter((e) => e.level === 'warn').length;
  return (
    <EntryListPanel
      panelTestId="console-panel"
      countTestId="console-count"
      listTestId="console-list"
      filters={
        <FilterButtons
          testPrefix="console"
          options={FILTER_OPTIONS}
          value={filter}
          onChange={setFilter}
          badge={(v) =>
            (v === 'error' && errors > 0 && <span className="ml-1 text-red-400">{errors}</span>) ||
            (v === 'warn' && warnings > 0 && <span className="ml-1 text-amber-400">{warnings}</span>)
          }
        />
      }
      countText={`${shown.length} ${tPlural(shown.length, 'logs')}`}
      clearLabel={t('clearConsole')}
      onClear={clear}
      emptyText={t('previewNoConsole')}
      length={shown.length}
      dropped={dropped}
    >
      {shown.map((e) => (
        <ConsoleRow key={e.id} entry={e} />
      ))}
    </EntryListPanel>
  );
}
