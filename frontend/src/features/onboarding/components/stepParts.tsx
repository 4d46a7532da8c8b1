// The pieces every onboarding step is built of.
import type { ReactNode } from 'react';
import { ArrowLeftIcon, ArrowRightIcon } from 'lucide-react';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';

export const primaryButton =
  'flex h-9 flex-1 items-center justify-center gap-1.5 rounded-lg bg-m-accent text-[13px] font-medium text-m-bg-surface transition-opacity disabled:opacity-40';
const secondaryButton =
  'flex h-9 flex-1 items-center justify-center gap-1.5 rounded-lg border border-m-border text-[13px] text-m-text-secondary hover:text-m-text';

/** One block of a step; blocks rise in one after another, 80 ms apart. */
export function Block({ index, reduced, children }: { index: number; reduced: boolean; children: ReactNode }) {
  return <div className={cn('w-full', !reduced && `anim-${index + 1}`)}>{children}</div>;
}

export function StepHeading({ title, description, large }: { title: string; description: string; large?: boolean }) {
  return (
    <div className="text-center">
      <h1 className={cn('font-semibold text-m-text', large ? 'text-[20px]' : 'text-[18px]')}>{title}</h1>
      <p className="mt-1 text-[13px] text-m-text-tertiary">{description}</p>
    </div>
  );
}

/** Back, and the step's own way forward. */
export function StepNav({
  onBack,
  next,
  onNext,
  nextDisabled,
}: {
  onBack: () => void;
  next: string;
  onNext: () => void;
  nextDisabled?: boolean;
}) {
  return (
    <div className="flex gap-2">
      <button type="button" className={secondaryButton} onClick={onBack}>
        <ArrowLeftIcon className="size-4" />
        {t('onboardingBack')}
      </button>
      <button type="button" className={primaryButton} disabled={nextDisabled} onClick={onNext}>
        {next}
        <ArrowRightIcon className="size-4" />
      </button>
    </div>
  );
}
