import { t } from '@/shared/i18n';

/** Until the mentor chat lands: the panel's frame. */
export function ChatPanel() {
  return (
    <div data-testid="mentor-panel" className="flex h-full min-w-0 flex-col">
      <div className="flex h-9 shrink-0 items-center border-b border-m-border px-3 text-[12px] font-medium text-m-text">
        {t('mentorTitle')}
      </div>
    </div>
  );
}
