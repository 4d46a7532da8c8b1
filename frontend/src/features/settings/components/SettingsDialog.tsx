import type { ReactNode } from 'react';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Separator } from '@/components/ui/separator';
import { t } from '@/shared/i18n';
import { tWithKeys } from '@/shared/lib/shortcutKeys';
import { AssistantToolRow } from '@/shared/components/AssistantToolRow';
import { APP_VERSION } from '@/shared/lib/constants';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';

// The only shells offered; the empty value means the platform default.
const SHELL_CHOICES: { value: string; label: () => string }[] = [
  { value: '', label: () => t('defaultShell') },
  { value: '/bin/zsh', label: () => 'Zsh' },
  { value: '/bin/bash', label: () => 'Bash' },
  { value: '/bin/fish', label: () => 'Fish' },
];

const FONT_SIZES = [11, 12, 13, 14, 15, 16];
const TAB_SIZES = [2, 4];

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[10px] font-medium uppercase tracking-wider text-m-text-tertiary">{title}</h3>
      {children}
    </section>
  );
}

function Choice({
  selected,
  onClick,
  children,
  className,
}: {
  selected: boolean;
  onClick: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        'h-7 rounded-md border px-2.5 text-xs transition-colors',
        selected
          ? 'border-m-accent/50 bg-m-accent/15 text-m-accent'
          : 'border-m-border text-m-text-secondary hover:bg-m-bg-raised hover:text-m-text',
        className,
      )}
    >
      {children}
    </button>
  );
}

function ToggleRow({ label, value, onToggle }: { label: string; value: boolean; onToggle: () => void }) {
  return (
    <div className="flex items-center justify-between">
      <span className="text-xs text-m-text-secondary">{label}</span>
      <Choice selected={value} onClick={onToggle} className="min-w-12">
        {value ? t('on') : t('off')}
      </Choice>
    </div>
  );
}

export function SettingsDialog() {
  const open = useAppStore((s) => s.settingsOpen);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const settings = useAppStore((s) => s.settings);
  const updateSettings = useAppStore((s) => s.updateSettings);
  const cliTools = useAppStore((s) => s.cliTools);

  return (
    <Dialog open={open} onOpenChange={setSettingsOpen}>
      <DialogContent className="max-w-[420px] gap-5 sm:max-w-[420px]">
        <DialogHeader>
          <DialogTitle>{t('settings')}</DialogTitle>
          <DialogDescription>{t('settingsDesc')}</DialogDescription>
        </DialogHeader>

        <Section title={t('shell')}>
          <div className="flex flex-wrap gap-1.5">
            {SHELL_CHOICES.map((choice) => (
              <Choice
                key={choice.value || 'default'}
                selected={settings.shell === choice.value}
                onClick={() => updateSettings({ shell: choice.value })}
              >
                {choice.label()}
              </Choice>
            ))}
          </div>
        </Section>

        <Separator />

        <Section title={t('fontSize')}>
          <div className="flex gap-1.5">
            {FONT_SIZES.map((size) => (
              <Choice
                key={size}
                selected={settings.fontSize === size}
                onClick={() => updateSettings({ fontSize: size })}
                className="font-code"
              >
                {size}
              </Choice>
            ))}
          </div>
          <p className="text-[11px] text-m-text-tertiary">{t('fontSizeNote')}</p>
        </Section>

        <Separator />

        <Section title={t('editor')}>
          <ToggleRow
            label={t('wordWrap')}
            value={settings.wordWrap}
            onToggle={() => updateSettings({ wordWrap: !settings.wordWrap })}
          />
          <ToggleRow
            label={t('lineNumbers')}
            value={settings.showLineNumbers}
            onToggle={() => updateSettings({ showLineNumbers: !settings.showLineNumbers })}
          />
          <div className="flex items-center justify-between">
            <span className="text-xs text-m-text-secondary">{t('tabSize')}</span>
            <div className="flex gap-1.5">
              {TAB_SIZES.map((size) => (
                <Choice
                  key={size}
                  selected={settings.tabSize === size}
                  onClick={() => updateSettings({ tabSize: size })}
                >
                  {size}
                </Choice>
              ))}
            </div>
          </div>
        </Section>

        {cliTools.length > 0 && (
          <>
            <Separator />
            <Section title={t('aiTools')}>
              <ul className="flex flex-col gap-2">
                {cliTools.map((tool) => (
                  <AssistantToolRow key={tool.bin} tool={tool} className="text-xs" />
                ))}
              </ul>
            </Section>
          </>
        )}

        <footer className="flex items-center justify-between border-t border-m-border pt-3 text-[11px] text-m-text-tertiary">
          <span>Moriv v{APP_VERSION}</span>
          <span>{tWithKeys('openSettings', 'settings')}</span>
        </footer>
      </DialogContent>
    </Dialog>
  );
}
