import { TerminalIcon } from 'lucide-react';
import { AssistantToolRow } from '@/shared/components/AssistantToolRow';
import { t } from '@/shared/i18n';
import type { CliTool } from '@/shared/lib/types';
import { orderTools } from '../lib/steps';
import { Block, StepHeading, StepNav } from './stepParts';

/** The assistants and the shell that detection found. */
export function ToolsStep({
  reduced,
  cliTools,
  defaultShell,
  onBack,
  onNext,
}: {
  reduced: boolean;
  cliTools: CliTool[];
  defaultShell: string;
  onBack: () => void;
  onNext: () => void;
}) {
  const { installed, missing } = orderTools(cliTools);
  return (
    <>
      <Block index={0} reduced={reduced}>
        <StepHeading title={t('onboardingCliTitle')} description={t('onboardingCliDesc')} />
      </Block>
      <Block index={1} reduced={reduced}>
        {cliTools.length === 0 ? (
          <div data-testid="onboarding-no-tools" className="rounded-lg border border-m-border px-3 py-3 text-center">
            <div className="text-[13px] text-m-text-secondary">{t('onboardingCliNoneFound')}</div>
            <div className="mt-0.5 text-[11px] text-m-text-tertiary">{t('onboardingCliNoneFoundDesc')}</div>
          </div>
        ) : (
          <ul data-testid="onboarding-tools" className="space-y-1 rounded-lg border border-m-border p-2">
            {[...installed, ...missing].map((tool) => (
              <AssistantToolRow key={tool.bin} tool={tool} testId="onboarding-tool" className="px-1 py-1 text-[13px]" />
            ))}
          </ul>
        )}
      </Block>
      <Block index={2} reduced={reduced}>
        <div className="flex items-center gap-2 rounded-lg border border-m-border px-3 py-2">
          <TerminalIcon className="size-4 text-m-text-tertiary" />
          <span className="text-[10px] uppercase tracking-wider text-m-text-tertiary">
            {t('onboardingShellDetected')}
          </span>
          <span data-testid="onboarding-shell" className="ml-auto font-mono text-[11px] text-m-text-secondary">
            {defaultShell}
          </span>
        </div>
      </Block>
      <Block index={3} reduced={reduced}>
        <StepNav onBack={onBack} next={t('onboardingNext')} onNext={onNext} />
      </Block>
    </>
  );
}
