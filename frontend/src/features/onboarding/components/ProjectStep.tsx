import { FolderIcon, FolderOpenIcon } from 'lucide-react';
import { t } from '@/shared/i18n';
import type { RecentProject } from '@/shared/lib/types';
import { cn } from '@/style/cn';
import { folderOf } from '../lib/steps';
import { Block, StepHeading, StepNav } from './stepParts';

/** The first project: a folder from the picker or a recent project. */
export function ProjectStep({
  reduced,
  recentProjects,
  selectedPath,
  onSelect,
  onOpenFolder,
  onBack,
  onComplete,
}: {
  reduced: boolean;
  recentProjects: RecentProject[];
  selectedPath: string | null;
  onSelect: (path: string) => void;
  onOpenFolder: () => Promise<string | null | undefined>;
  onBack: () => void;
  onComplete: (path: string) => void;
}) {
  const choose = async () => {
    try {
      const path = await onOpenFolder();
      if (path) onSelect(path);
    } catch {
      // A failing picker leaves the selection as it was.
    }
  };

  return (
    <>
      <Block index={0} reduced={reduced}>
        <StepHeading title={t('onboardingProjectTitle')} description={t('onboardingProjectDesc')} />
      </Block>
      <Block index={1} reduced={reduced}>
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
        </button>
      </Block>
      {recentProjects.length > 0 && (
        <Block index={2} reduced={reduced}>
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
                    onClick={() => onSelect(project.path)}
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
          </div>
        </Block>
      )}
      <Block index={3} reduced={reduced}>
        <StepNav
          onBack={onBack}
          next={t('onboardingGetStarted')}
          nextDisabled={!selectedPath}
          onNext={() => selectedPath && onComplete(selectedPath)}
        />
      </Block>
    </>
  );
}
