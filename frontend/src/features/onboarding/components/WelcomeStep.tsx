import { ArrowRightIcon } from 'lucide-react';
import { MorivIcon } from '@/shared/components/MorivIcon';
import { t } from '@/shared/i18n';
import { cn } from '@/style/cn';
import { Block, StepHeading, primaryButton } from './stepParts';

export function WelcomeStep({ reduced, onNext }: { reduced: boolean; onNext: () => void }) {
  return (
    <>
      <Block index={0} reduced={reduced}>
        <MorivIcon size={64} className={cn('mx-auto', !reduced && 'animate-float')} />
      </Block>
      <Block index={1} reduced={reduced}>
        <StepHeading large title={t('onboardingWelcome')} description={t('onboardingWelcomeDesc')} />
      </Block>
      <Block index={2} reduced={reduced}>
        <button type="button" className={cn(primaryButton, 'w-full')} onClick={onNext}>
          {t('onboardingNext')}
          <ArrowRightIcon className="size-4" />
        </button>
      </Block>
    </>
  );
}
