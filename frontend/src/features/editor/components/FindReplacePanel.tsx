import { useEffect, useRef, useState } from 'react';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';
import type { SearchParams } from '../lib/search';

interface FindReplacePanelProps {
  open: boolean;
  showReplace: boolean;
  initialQuery: string;
  matchCount: number;
  currentMatch: number;
  onSearch: (params: SearchParams) => void;
  onNext: () => void;
  onPrev: () => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

const FIELD =
  'h-6 min-w-0 flex-1 rounded border border-m-border bg-m-bg-surface px-1.5 text-[12px] text-m-text outline-none focus:border-m-accent';
const BUTTON =
  'flex h-6 min-w-6 items-center justify-center rounded px-1 text-[11px] text-m-text-secondary hover:bg-white/[0.06]';

// A glyph button named for the screen reader and the tooltip alike.
function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: string }) {
  return (
    <button type="button" className={BUTTON} title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

/** Find and replace over the editing area; the host applies the search to the view. */
export function FindReplacePanel(props: FindReplacePanelProps) {
  const { open, showReplace, initialQuery, matchCount, currentMatch } = props;
  const [query, setQuery] = useState('');
  const [replace, setReplace] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [regexp, setRegexp] = useState(false);
  const findField = useRef<HTMLInputElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const opened = useRef(false);

  // Opening takes the host's initial text and selects it in the field.
  useEffect(() => {
    if (!open) {
      opened.current = false;
      return;
    }
    opened.current = true;
    setQuery(initialQuery);
    latest.current.onSearch({ query: initialQuery, caseSensitive, regexp, replace });
    const frame = requestAnimationFrame(() => {
      findField.current?.focus();
      findField.current?.select();
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, initialQuery]);

  const change = (next: Partial<SearchParams>) => {
    const params = { query, caseSensitive, regexp, replace, ...next };
    setQuery(params.query);
    setReplace(params.replace);
    setCaseSensitive(params.caseSensitive);
    setRegexp(params.regexp);
    props.onSearch(params);
  };

  if (!open) return null;

  let label = '';
  if (matchCount > 0) label = `${currentMatch} ${t('findReplaceOf')} ${matchCount}`;
  else if (query !== '') label = t('findReplaceNoResults');

  const toggle = (on: boolean) => cn(BUTTON, on && 'bg-m-bg-elevated text-m-text');

  return (
    <div
      data-testid="find-panel"
      className="absolute right-2 top-2 z-20 flex w-[20rem] flex-col gap-1 rounded-md border border-m-border bg-m-bg-surface p-1.5 shadow-lg"
    >
      <div className="flex items-center gap-1">
        <input
          ref={findField}
          data-testid="find-input"
          className={FIELD}
          placeholder={t('findReplaceFind')}
          value={query}
          onChange={(e) => change({ query: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              props.onClose();
            } else if (e.key === 'Enter') {
              e.preventDefault();
              if (e.shiftKey) props.onPrev();
              else props.onNext();
            }
          }}
        />
        <button
          type="button"
          className={toggle(caseSensitive)}
          title={t('findReplaceMatchCase')}
          aria-label={t('findReplaceMatchCase')}
          aria-pressed={caseSensitive}
          onClick={() => change({ caseSensitive: !caseSensitive })}
        >
          Aa
        </button>
        <button
          type="button"
          className={toggle(regexp)}
          title={t('findReplaceRegex')}
          aria-label={t('findReplaceRegex')}
          aria-pressed={regexp}
          onClick={() => change({ regexp: !regexp })}
        >
          .*
        </button>
        <span data-testid="find-count" className="min-w-[50px] text-center text-[11px] text-m-text-tertiary">
          {label}
        </span>
        <IconButton label={t('findReplacePrevious')} onClick={props.onPrev}>
          ↑
        </IconButton>
        <IconButton label={t('findReplaceNext')} onClick={props.onNext}>
          ↓
        </IconButton>
        <IconButton label={t('findReplaceClose')} onClick={props.onClose}>
          ×
        </IconButton>
      </div>
      {showReplace && (
        <div className="flex items-center gap-1">
          <input
            data-testid="replace-input"
            className={FIELD}
            placeholder={t('findReplaceReplace')}
            value={replace}
            onChange={(e) => change({ replace: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                props.onClose();
              } else if (e.key === 'Enter') {
                e.preventDefault();
                props.onReplace();
              }
            }}
          />
          <button type="button" className={BUTTON} onClick={props.onReplace}>
            {t('findReplaceReplace')}
          </button>
          <button type="button" data-testid="replace-all" className={BUTTON} onClick={props.onReplaceAll}>
            {t('findReplaceReplaceAll')}
          </button>
        </div>
      )}
    </div>
  );
}
