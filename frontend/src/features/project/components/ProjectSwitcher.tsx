import { useState } from 'react';
import { ChevronDownIcon, FolderIcon, FolderOpenIcon, XIcon } from 'lucide-react';
import { Popover, PopoverContent, PopoverTrigger } from '@/components/ui/popover';
import { t } from '@/shared/i18n';
import type { RecentProject } from '@/shared/lib/types';

export interface ProjectSwitcherProps {
  projectName: string;
  projectPath: string | null;
  recentProjects: RecentProject[];
  onOpenProject: (path: string) => void;
  onOpenFolder: () => void;
  onCloseProject: () => void;
}

const ROW =
  'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-[12px] text-m-text-secondary hover:bg-white/[0.05]';

/** The title bar's project button: recent projects, open a folder, close the project. */
export function ProjectSwitcher({
  projectName,
  projectPath,
  recentProjects,
  onOpenProject,
  onOpenFolder,
  onCloseProject,
}: ProjectSwitcherProps) {
  const [open, setOpen] = useState(false);
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="project-switcher"
          className="flex h-7 min-w-0 max-w-[240px] items-center gap-1.5 rounded-md px-2.5 text-[12px] font-medium text-m-text hover:bg-white/[0.05]"
        >
          <span className="truncate">{projectName || t('selectProject')}</span>
          <ChevronDownIcon className="size-3 shrink-0 text-m-text-tertiary" />
        </button>
      </PopoverTrigger>
      <PopoverContent side="bottom" align="center" sideOffset={8} className="w-[280px] p-1.5">
        {recentProjects.length > 0 && (
          <>
            <div className="px-2 pt-1 pb-1.5 text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
              {t('recent')}
            </div>
            {recentProjects.map((project) => (
              <button key={project.path} type="button" className={ROW} onClick={run(() => onOpenProject(project.path))}>
                <FolderIcon className="size-3.5 shrink-0 text-m-text-tertiary" />
                <span className="min-w-0 flex-1 truncate">{project.name}</span>
                {project.path === projectPath && (
                  <span data-testid="current-project-dot" className="size-1.5 rounded-full bg-m-accent" />
                )}
              </button>
            ))}
          </>
        )}
        <div className="my-1 h-px bg-m-border" />
        <button type="button" className={ROW} onClick={run(onOpenFolder)}>
          <FolderOpenIcon className="size-3.5 shrink-0 text-m-text-tertiary" />
          <span>{t('openProject')}...</span>
        </button>
        {projectPath !== null && (
          <button type="button" className={ROW} onClick={run(onCloseProject)}>
            <XIcon className="size-3.5 shrink-0 text-m-text-tertiary" />
            <span>{t('closeProject')}</span>
          </button>
        )}
      </PopoverContent>
    </Popover>
  );
}
