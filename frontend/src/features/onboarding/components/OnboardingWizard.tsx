import { useEffect, useState, type ReactNode } from 'react';
import { ArrowLeftIcon, ArrowRightIcon, FolderIcon, FolderOpenIcon, TerminalIcon } from 'lucide-react';
import { AssistantToolRow } from '@/shared/components/AssistantToolRow';
import { MorivIcon } from '@/shared/components/MorivIcon';
import { t } from '@/shared/i18n';
import type { CliTool, RecentProject } from '@/shared/lib/types';
import { cn } from '@/lib/utils';
import { folderOf, goTo, orderTools, type Step, type StepState } from '../lib/steps';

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

const primaryButton =
  'flex h-9 flex-1 items-center justify-center gap-1.5 rounded-lg bg-m-accent text-[13px] font-medium text-m-bg-surface transition-opacity disabled:opacity-40';
const secondaryButton =
  'flex h-9 flex-1 items-center justify-center gap-1.5 rounded-lg border border-m-border text-[13px] text-m-text-secondary hover:text-m-text';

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

  // Blocks rise in one after another, 80 ms apart.
  const block = (index: number, children: ReactNode) => (
    <div className={cn('w-full', !reduced && `anim-${index + 1}`)}>{children}</div>
  );

  const choose = async () => {
    try {
      const path = await onOpenFolder();
      if (path) setSelectedPath(path);
    } catch {
      // A failing picker leaves the selection as it was.
    }
  };

  const { installed, missing } = orderTools(cliTools);

  let content: ReactNode;
  if (state.step === 0) {
    content = (
      <>
        {block(0, <MorivIcon size={64} className={cn('mx-auto', !reduced && 'animate-float')} />)}
        {block(
          1,
          <div className="text-center">
            <h1 className="text-[20px] font-semibold text-m-text">{t('onboardingWelcome')}</h1>
            <p className="mt-1 text-[13px] text-m-text-tertiary">{t('onboardingWelcomeDesc')}</p>
          </div>,
        )}
        {block(
          2,
          <button type="button" className={cn(primaryButton, 'w-full')} onClick={() => go(1)}>
            {t('onboardingNext')}
            <ArrowRightIcon className="size-4" />
          </button>,
        )}
      </>
    );
  } else if (state.step === 1) {
    content = (
      <>
        {block(
          0,
          <div className="text-center">
            <h1 className="text-[18px] font-semibold text-m-text">{t('onboardingCliTitle')}</h1>
            <p className="mt-1 text-[13px] text-m-text-tertiary">{t('onboardingCliDesc')}</p>
          </div>,
        )}
        {block(
          1,
          cliTools.length === 0 ? (
            <div data-testid="onboarding-no-tools" className="rounded-lg border border-m-border px-3 py-3 text-center">
              <div className="text-[13px] text-m-text-secondary">{t('onboardingCliNoneFound')}</div>
              <div className="mt-0.5 text-[11px] text-m-text-tertiary">{t('onboardingCliNoneFoundDesc')}</div>
            </div>
          ) : (
            <ul data-testid="onboarding-tools" className="space-y-1 rounded-lg border border-m-border p-2">
              {[...installed, ...missing].map((tool) => (
                <AssistantToolRow
                  key={tool.bin}
                  tool={tool}
                  testId="onboarding-tool"
                  className="px-1 py-1 text-[13px]"
                />
              ))}
            </ul>
          ),
        )}
        {block(
          2,
          <div className="flex items-center gap-2 rounded-lg border border-m-border px-3 py-2">
            <TerminalIcon className="size-4 text-m-text-tertiary" />
            <span className="text-[10px] uppercase tracking-wider text-m-text-tertiary">
              {t('onboardingShellDetected')}
            </span>
            <span data-testid="onboarding-shell" className="ml-auto font-mono text-[11px] text-m-text-secondary">
              {defaultShell}
            </span>
          </div>,
        )}
        {block(
          3,
          <div className="flex gap-2">
            <button type="button" className={secondaryButton} onClick={() => go(0)}>
              <ArrowLeftIcon className="size-4" />
              {t('onboardingBack')}
            </button>
            <button type="button" className={primaryButton} onClick={() => go(2)}>
              {t('onboardingNext')}
              <ArrowRightIcon className="size-4" />
            </button>
          </div>,
        )}
      </>
    );
  } else {
    content = (
      <>
        {block(
          0,
          <div className="text-center">
            <h1 className="text-[18px] font-semibold text-m-text">{t('onboardingProjectTitle')}</h1>
            <p className="mt-1 text-[13px] text-m-text-tertiary">{t('onboardingProjectDesc')}</p>
          </div>,
        )}
        {block(
          1,
          <button
            type="button"
            data-testid="onboarding-choose-folder"
            onClick={() => void choose()}
            className="flex w-full flex-col items-center gap-1 rounded-lg border border-dashed border-m-border px-3 py-4 hover:border-m-accent"
          >
            <FolderOpenIcon className="size-5 text-m-accent" />
            <span className="text-[13px] text-m-text">{t('onboardingProjectOpen')}</span>
            {selectedPath && (
              <span
                data-testid="onboarding-selected"
                className="w-full truncate font-mono text-[11px] text-m-text-tertiary"
              >
                {selectedPath}
              </span>
            )}
          </button>,
        )}
        {recentProjects.length > 0 &&
          block(
            2,
            <div>
              <div className="mb-1 text-[10px] uppercase tracking-wider text-m-text-tertiary">
                {t('onboardingProjectRecent')}
              </div>
              <ul>
                {recentProjects.map((project) => (
                  <li key={project.path}>
                    <button
                      type="button"
                      data-testid="onboarding-recent"
                      aria-pressed={selectedPath === project.path}
                      onClick={() => setSelectedPath(project.path)}
                      className="group flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-white/[0.04]"
                    >
                      <FolderIcon
                        className={cn(
                          'size-3.5 shrink-0',
                          selectedPath === project.path ? 'text-m-accent' : 'text-m-text-tertiary',
                        )}
                      />
                      <span className="text-[12px] text-m-text-secondary">{project.name}</span>
                      <span className="ml-auto hidden min-w-0 truncate font-mono text-[10px] text-m-text-dim group-hover:inline">
                        {folderOf(project.path)}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>,
          )}
        {block(
          3,
          <div className="flex gap-2">
            <button type="button" className={secondaryButton} onClick={() => go(1)}>
              <ArrowLeftIcon className="size-4" />
              {t('onboardingBack')}
            </button>
            <button
              type="button"
              className={primaryButton}
              disabled={!selectedPath}
              onClick={() => selectedPath && onComplete(selectedPath)}
            >
              {t('onboardingGetStarted')}
              <ArrowRightIcon className="size-4" />
            </button>
          </div>,
        )}
      </>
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
