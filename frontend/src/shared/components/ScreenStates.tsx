// The centred states the learning screens share: a sign with a text, a spinner, a failed load.
import { t } from '@/shared/i18n';

export function CenteredSign({ sign, text, testId }: { sign: string; text: string; testId?: string }) {
  return (
    <div data-testid={testId} className="flex h-full w-full flex-col items-center justify-center gap-3 text-center">
      <span className="text-4xl" aria-hidden="true">
        {sign}
      </span>
      <p className="text-[13px] text-m-text-dim">{text}</p>
    </div>
  );
}

export function Spinner({ label = 'loading' }: { label?: string }) {
  return (
    <div className="flex h-full w-full items-center justify-center" role="status" aria-label={label}>
      <div className="size-7 animate-spin rounded-full border-2 border-m-accent/30 border-t-m-accent" />
    </div>
  );
}

/** A load that failed, told apart from an empty answer, with a way to ask again. */
export function LoadFailed({ onRetry, detail }: { onRetry: () => void; detail?: string }) {
  return (
    <div role="alert" className="flex flex-col items-center gap-2 py-8 text-center">
      <span className="text-2xl" aria-hidden="true">
        ⚠
      </span>
      <p className="text-[13px] text-m-text">{t('learningLoadFailed')}</p>
      {detail && <p className="max-w-md break-words text-[11px] text-m-text-dim">{detail}</p>}
      <button
        type="button"
        onClick={onRetry}
        className="rounded-md border border-m-border px-3 py-1 text-[12px] text-m-text hover:bg-m-bg-elevated"
      >
        {t('learningRetry')}
      </button>
    </div>
  );
}
