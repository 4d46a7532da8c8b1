import type { ReactNode } from 'react';
import { t } from '@/shared/i18n';
import { useAutoScroll } from './useAutoScroll';

// The devtools panels' frame: filters, the count, "scroll to bottom" once the reader scrolled up,
// clear, and the list that follows its end (or the empty text).
export function EntryListPanel({
  panelTestId,
  countTestId,
  listTestId,
  filters,
  countText,
  clearLabel,
  onClear,
  emptyText,
  length,
  dropped = 0,
  children,
}: {
  panelTestId: string;
  countTestId: string;
  listTestId?: string;
  filters: ReactNode;
  countText: string;
  clearLabel: string;
  onClear: () => void;
  emptyText: string;
  length: number;
  /** Older entries let go of to keep the list within its cap. */
  dropped?: number;
  children: ReactNode;
}) {
  const { listRef, auto, onScroll, toBottom } = useAutoScroll(length);
  return (
    <div data-testid={panelTestId} className="flex flex-col">
      <div className="flex h-7 shrink-0 items-center gap-1 border-b border-m-border px-2 text-[11px]">
        {filters}
        <span className="ml-auto text-m-text-tertiary" data-testid={countTestId}>
          {countText}
        </span>
        {!auto && (
          <button type="button" className="px-1 text-m-text-tertiary" onClick={toBottom}>
            {t('scrollToBottom')}
          </button>
        )}
        <button type="button" className="px-1 text-m-text-tertiary" onClick={onClear}>
          {clearLabel}
        </button>
      </div>
      <div
        ref={listRef}
        onScroll={onScroll}
        className="max-h-[300px] min-h-[80px] overflow-auto"
        data-testid={listTestId}
      >
        {dropped > 0 && (
          <div data-testid="entries-dropped" className="px-2 py-0.5 text-[10px] text-m-text-dim">
            {t('olderEntriesDropped').replace('{count}', String(dropped))}
          </div>
        )}
        {length === 0 ? <div className="p-3 text-[11px] text-m-text-dim">{emptyText}</div> : children}
      </div>
    </div>
  );
}
