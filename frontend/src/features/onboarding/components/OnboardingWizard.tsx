import { useEffect, useState, type ReactNode } from 'react';
import type { CliTool, RecentProject } from '@/shared/lib/types';
import { cn } from '@/style/cn';
import { goTo, type Step, type StepState } from '../lib/steps';
import { ProjectStep } from './ProjectStep';
import { ToolsStep } from './ToolsStep';
import { WelcomeStep } from './WelcomeStep';

export interface OnboardingWizardProps {
  cliTools: CliTool[];
  defaultShell: string;
  recentProjects: RecentProject[];
  onComplete: (path: string) => void;
  onOpenFolder: () => Promise<string | null | undefined>;
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function usePrefersReducedMotion(): boolean {
  const [query] = useState(() => (typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION) : null));
  const [reduced, setReduced] = useState(query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const update = () => setReduced(query.matches);
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, [query]);
  return reduced;
}

/** The first-run guide: welcome, the assistants and shell found, the first project folder. */
export function OnboardingWizard({
  cliTools,
  defaultShell,
  recentProjects,
  onComplete,
  onOpenFolder,
}: OnboardingWizardProps) {
  const [state, setState] = useState<StepState>({ step: 0, direction: 'right' });
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const reduced = usePrefersReducedMotion();
  const go = (next: Step) => setState((s) => goTo(s, next));

  let content: ReactNode;
  if (state.step === 0) {
    content = <WelcomeStep reduced={reduced} onNext={() => go(1)} />;
  } else if (state.step === 1) {
    content = (
      <ToolsStep
        reduced={reduced}
        cliTools={cliTools}
        defaultShell={defaultShell}
        onBack={() => go(0)}
        onNext={() => go(2)}
      />
    );
  } else {
    content = (
      <ProjectStep
        reduced={reduced}
        recentProjects={recentProjects}
        selectedPath={selectedPath}
        onSelect={setSelectedPath}
        onOpenFolder={onOpenFolder}
        onBack={() => go(1)}
        onComplete={onComplete}
      />
    );
  }

  return (
    <div data-testid="onboarding" className="flex h-full w-full items-center justify-center overflow-y-auto p-6">
      <div className="flex w-full max-w-[400px] flex-col items-center gap-6">
        <div
          key={state.step}
          data-testid="onboarding-step"
          data-step={state.step}
          data-direction={state.direction}
          className="flex w-full flex-col gap-5"
          style={
            reduced
              ? undefined
              : {
                  animation: `${state.direction === 'right' ? 'step-slide-left' : 'step-slide-right'} 0.25s ease-out both`,
                }
          }
        >
          {content}
        </div>
        <div className="flex items-center gap-1.5" aria-hidden>
          {[0, 1, 2].map((i) => (
            <span
              key={i}
              data-testid="onboarding-dot"
              data-current={i === state.step}
              className={cn(
                'h-1.5 rounded-full transition-all',
                i === state.step ? 'w-4 bg-m-accent' : 'w-1.5 bg-m-bg-elevated',
              )}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
