import { AlertTriangle, RotateCw } from 'lucide-react';
import { t } from '@/shared/i18n';
import { preview } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import type { WebviewStopReason } from '../store/previewSlice';

const STOP_REASONS: Record<WebviewStopReason, string> = {
  crashed: 'previewProcessCrashed',
  memory: 'previewProcessOutOfMemory',
  ended: 'previewProcessStopped',
};

/** The page's web process is gone: the reason, and a way to load the page again. */
export function PreviewStoppedState({ reason }: { reason: WebviewStopReason }) {
  // The view is laid on the panel first: a page loaded into the hidden view would not be drawn.
  const reload = () => {
    useAppStore.getState().setWebviewStopped(null);
    return preview.reload().catch((err: unknown) => console.error('[Preview] reload:', err));
  };
  return (
    <div
      role="alert"
      data-testid="preview-stopped"
      className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary"
    >
      <AlertTriangle size={24} className="text-amber-400" />
      <div data-testid="preview-stopped-reason">
        {t('previewPageStopped')}: {t(STOP_REASONS[reason] ?? 'previewProcessCrashed')}
      </div>
      <button
        type="button"
        data-testid="preview-stopped-reload"
        onClick={() => void reload()}
        className="flex h-6 items-center gap-1 rounded bg-m-accent px-2 text-[11px] text-white"
      >
        <RotateCw size={11} /> {t('previewReloadPage')}
      </button>
    </div>
  );
}
