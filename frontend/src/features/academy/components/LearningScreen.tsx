import type { AppMode } from '@/shared/lib/types';
import { t } from '@/shared/i18n';
import { SUPABASE_URL } from '@/shared/lib/constants';

/** Until the learning screens land: the mode's frame, saying so when this build has no sign-in. */
export function LearningScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  return (
    <div data-testid={`learning-${mode}`} className="flex h-full w-full items-center justify-center">
      {SUPABASE_URL === '' && <p className="text-[13px] text-m-text-dim">{t('signInNotConfigured')}</p>}
    </div>
  );
}
