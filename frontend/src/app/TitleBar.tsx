import type { ReactNode } from 'react';
import { BugIcon, GraduationCapIcon, SettingsIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { t } from '@/shared/i18n';
import { tWithKeys } from '@/shared/lib/shortcutKeys';
import { cn } from '@/style/cn';
import { ProjectSwitcher } from '@/features/project';
import { UpdateBadge } from '@/features/updates';
import { ModeSwitcher } from '@/features/academy';
import { SshStatusBadge } from '@/features/ssh';
import { useAppStore } from '@/store';
import { unfold, useFolded } from './layout/folds';
import type { WorkspaceOperations } from './projectWorkflow';
import { OPEN_UPDATE_DIALOG_EVENT } from './workspaceListeners';

function BarButton({
  label,
  tooltip,
  active,
  onClick,
  children,
}: {
  label: string;
  tooltip: string;
  active?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant="ghost"
          size="sm"
          aria-label={label}
          aria-pressed={active}
          onClick={onClick}
          className={cn('h-7 px-2 text-[12px]', active && 'bg-white/[0.07] text-m-accent')}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{tooltip}</TooltipContent>
    </Tooltip>
  );
}

/**
 * The 52-pixel title bar. Presses on the elements marked as drag region (the bar
 * and its empty stretches, never its buttons) move the window and a double press
 * toggles maximise: the host's page script sends those window commands.
 */
export function TitleBar({ operations }: { operations: WorkspaceOperations }) {
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const appMode = useAppStore((s) => s.appMode);
  const projectName = useAppStore((s) => s.projectName);
  const projectPath = useAppStore((s) => s.projectPath);
  const recentProjects = useAppStore((s) => s.recentProjects);
  const previewOpen = useAppStore((s) => s.previewOpen);
  const togglePreview = useAppStore((s) => s.togglePreview);
  const mentorOpen = useAppStore((s) => s.mentorOpen);
  const toggleMentor = useAppStore((s) => s.toggleMentor);
  // Open but folded by a narrow window: not shown as open, and a press brings it back.
  const previewFolded = useFolded('preview');
  const mentorFolded = useFolded('mentor');
  const previewShown = previewOpen && !previewFolded;
  const mentorShown = mentorOpen && !mentorFolded;
  const setBugReportOpen = useAppStore((s) => s.setBugReportOpen);

  return (
    <header
      data-moriv-drag-region=""
      data-testid="title-bar"
      data-focus-area="header"
      className="relative z-10 flex h-[52px] shrink-0 items-center border-b border-m-border select-none"
    >
      <div data-moriv-drag-region="" className="flex h-full w-[200px] shrink-0 items-center pl-20 text-m-text">
        <MorivLogo height={24} />
      </div>
      {/* The middle takes what the sides leave; the mode switcher drops its labels when they do not fit. */}
      <div data-moriv-drag-region="" data-testid="title-bar-middle" className="@container h-full min-w-0 flex-1">
        <div data-moriv-drag-region="" className="flex h-full min-w-0 items-center justify-center gap-2 px-2">
          {appMode === 'developer' && (
            <ProjectSwitcher
              projectName={projectName}
              projectPath={projectPath}
              recentProjects={recentProjects}
              onOpenProject={(path) => void operations.openProject(path)}
              onOpenFolder={() => void operations.handleOpenFolder()}
              onCloseProject={() => void operations.closeProject()}
            />
          )}
          <ModeSwitcher />
        </div>
      </div>
      <div
        data-moriv-drag-region=""
        data-testid="title-bar-right"
        className="flex h-full shrink-0 items-center gap-1 pr-3"
      >
        <SshStatusBadge />
        <div data-moriv-drag-region="" className="mx-1 flex items-center">
          <UpdateBadge onClick={() => window.dispatchEvent(new Event(OPEN_UPDATE_DIALOG_EVENT))} />
        </div>
        <BarButton label={t('settings')} tooltip={t('settings')} onClick={() => setSettingsOpen(true)}>
          <SettingsIcon />
        </BarButton>
        {projectPath !== null && (
          <BarButton
            label={t('preview')}
            tooltip={tWithKeys(previewShown ? 'hidePreviewShort' : 'showPreviewShort', 'togglePreview')}
            active={previewShown}
            onClick={() => unfold('preview') || togglePreview()}
          >
            {t('preview')}
          </BarButton>
        )}
        <BarButton
          label={t('mentor')}
          tooltip={t('mentorTitle')}
          active={mentorShown}
          onClick={() => unfold('mentor') || toggleMentor()}
        >
          <GraduationCapIcon />
          {/* Below 1100 px the icon alone stands for it; the button keeps its name. */}
          <span className="max-[1100px]:hidden">{t('mentor')}</span>
        </BarButton>
        <BarButton label={t('reportBug')} tooltip={t('reportBug')} onClick={() => setBugReportOpen(true)}>
          <BugIcon />
        </BarButton>
      </div>
    </header>
  );
}
