import { SettingsIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

/** The 52-pixel title bar; presses on the bar itself move the window (the host handles them). */
export function TitleBar() {
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  return (
    <header
      data-moriv-drag-region=""
      className="relative z-10 flex h-[52px] shrink-0 items-center border-b border-m-border select-none"
    >
      <div data-moriv-drag-region="" className="flex h-full w-[200px] shrink-0 items-center pl-20 text-m-text">
        <MorivLogo height={24} />
      </div>
      <div data-moriv-drag-region="" className="h-full flex-1" />
      <div className="flex items-center gap-1 pr-3">
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label={t('settings')} onClick={() => setSettingsOpen(true)}>
              <SettingsIcon />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="bottom">{t('settings')}</TooltipContent>
        </Tooltip>
      </div>
    </header>
  );
}
