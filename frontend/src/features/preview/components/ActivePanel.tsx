import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

/** Until the preview lands: the address the preview would show. */
export function ActivePanel() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  return (
    <div data-testid="preview-panel" className="flex h-full min-w-0 flex-col">
      <div className="flex h-9 shrink-0 items-center border-b border-m-border px-3 text-[11px] text-m-text-tertiary">
        {t('preview')}
      </div>
      <div className="flex min-h-0 flex-1 items-center justify-center p-4 text-[12px] text-m-text-dim">
        <span className="truncate font-mono">{previewUrl ?? ''}</span>
      </div>
    </div>
  );
}
