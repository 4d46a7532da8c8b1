import { memo, useState } from 'react';
import { ChevronRight } from 'lucide-react';
import { t, tPlural } from '@/shared/i18n';
import type { NetworkEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { extractPath, formatDuration, formatSize, formatTime, getStatusColor, methodColor } from '../lib/format';
import { EntryListPanel } from './EntryListPanel';
import { FilterButtons } from './FilterButtons';

type TypeFilter = 'all' | 'fetch' | 'xhr';
export const TYPE_FILTERS: { value: TypeFilter; label: string }[] = [
  { value: 'all', label: 'filterAll' },
  { value: 'fetch', label: 'filterFetch' },
  { value: 'xhr', label: 'filterXhr' },
];

// Entries never change once stored: a row is drawn once, not again for every entry that follows.
const NetworkRow = memo(function NetworkRow({ entry }: { entry: NetworkEntry }) {
  const [open, setOpen] = useState(false);
  const failed = !!entry.error || (entry.status !== null && entry.status >= 400);
  return (
    <div data-testid="network-row" data-failed={failed} className={failed ? 'bg-red-500/10' : ''}>
      <button
        type="button"
        className="flex w-full items-center gap-2 px-2 py-0.5 text-left font-mono text-[11px]"
        onClick={() => setOpen(!open)}
      >
        <span className="shrink-0 text-m-text-tertiary">{formatTime(entry.startTime)}</span>
        <span className={`w-12 shrink-0 ${methodColor(entry.method)}`}>{entry.method.toUpperCase()}</span>
        <span data-testid="network-status" className={`w-8 shrink-0 ${getStatusColor(entry.status)}`}>
          {entry.status ?? '—'}
        </span>
        <span data-testid="network-path" className="min-w-0 flex-1 truncate text-m-text-secondary">
          {extractPath(entry.url)}
        </span>
        <span className="shrink-0 text-m-text-tertiary">{entry.type.toUpperCase()}</span>
        <span data-testid="network-duration" className="w-12 shrink-0 text-right text-m-text-tertiary">
          {formatDuration(entry.duration)}
        </span>
        <span className="w-14 shrink-0 text-right text-m-text-tertiary">{formatSize(entry.responseSize)}</span>
        <ChevronRight size={12} className={`shrink-0 text-m-text-tertiary ${open ? 'rotate-90' : ''}`} />
      </button>
      {open && (
        <div
          data-testid="network-details"
          className="space-y-0.5 px-6 pb-1 font-mono text-[10px] text-m-text-secondary"
        >
          <div className="break-all">
            {entry.method.toUpperCase()} {entry.url}
          </div>
          {entry.error && (
            <div className="text-red-400">
              {t('networkError')}: {entry.error}
            </div>
          )}
          {entry.statusText !== '' && (
            <div>
              {t('networkStatus')}: {entry.status} {entry.statusText}
            </div>
          )}
          {entry.duration !== null && (
            <div>
              {t('previewDuration')}: {formatDuration(entry.duration)}
            </div>
          )}
          {entry.responseSize !== null && (
            <div>
              {t('networkSize')}: {formatSize(entry.responseSize)}
            </div>
          )}
        </div>
      )}
    </div>
  );
});

export function NetworkPanel() {
  const entries = useAppStore((s) => s.networkEntries);
  const clear = useAppStore((s) => s.clearNetwork);
  const dropped = useAppStore((s) => s.networkDropped);
  const [filter, setFilter] = useState<TypeFilter>('all');
  const shown = filter === 'all' ? entries : entries.filter((e) => e.type === filter);
  const countOf = (type: TypeFilter) => entries.filter((e) => e.type === type).length;

  return (
    <EntryListPanel
      panelTestId="network-panel"
      countTestId="network-count"
      filters={
        <FilterButtons
          testPrefix="network"
          options={TYPE_FILTERS}
          value={filter}
          onChange={setFilter}
          badge={(v) => v !== 'all' && countOf(v) > 0 && <span className="ml-1">{countOf(v)}</span>}
        />
      }
      countText={`${shown.length} ${tPlural(shown.length, 'requests')}`}
      clearLabel={t('previewClearNetwork')}
      onClear={clear}
      emptyText={t('previewNoNetwork')}
      length={shown.length}
      dropped={dropped}
    >
      {shown.map((e) => (
        <NetworkRow key={e.id} entry={e} />
      ))}
    </EntryListPanel>
  );
}
