import type { AppMode } from '@/shared/lib/types';

/** Until the learning screens land: the mode's frame. */
export function LearningScreen({ mode }: { mode: Exclude<AppMode, 'developer'> }) {
  return <div data-testid={`learning-${mode}`} className="flex h-full w-full" />;
}

/** Until sign-in lands: shown instead of the workspace while signed out of a configured service. */
export function AuthScreen() {
  return <div data-testid="auth-screen" className="flex h-full w-full" />;
}
