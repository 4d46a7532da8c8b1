import { useEffect, useRef, useState } from 'react';
import { t } from '@/shared/i18n';
import { parseLineNumber } from '../lib/format';

interface GoToLineDialogProps {
  open: boolean;
  totalLines: number;
  onJump: (line: number) => void;
  onClose: () => void;
}

/** A line number field over the editing area; a click outside it closes it. */
export function GoToLineDialog({ open, totalLines, onJump, onClose }: GoToLineDialogProps) {
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setText('');
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  if (!open) return null;
  return (
    <div data-testid="goto-line-overlay" className="absolute inset-0 z-20" onMouseDown={onClose}>
      <div
        role="dialog"
        aria-label={t('goToLineTitle')}
        data-testid="goto-line"
        className="absolute left-1/2 top-[20%] w-[16rem] -translate-x-1/2 rounded-md border border-m-border bg-m-bg-surface p-2 shadow-lg"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="mb-1 text-[11px] text-m-text-secondary">{t('goToLineTitle')}</div>
        <input
          ref={field}
          data-testid="goto-line-input"
          inputMode="numeric"
          className="h-7 w-full rounded border border-m-border bg-m-bg-raised px-2 text-[12px] text-m-text outline-none focus:border-m-accent"
          placeholder={t('goToLinePlaceholder').replace('{max}', String(totalLines))}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            } else if (e.key === 'Enter') {
              e.preventDefault();
              const line = parseLineNumber(text, totalLines);
              if (line === null) return;
              onJump(line);
              onClose();
            }
          }}
        />
      </div>
    </div>
  );
}
