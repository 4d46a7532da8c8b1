import { EmptyState } from '@/features/project';
import { EditorDiskWatch, EditorStatusBar } from '@/features/editor';
import { OnceShown } from '@/shared/lib/lazy';
import { useAppStore } from '@/store';
import { AreaBoundary, ViewBoundary } from './AreaBoundary';
import { FileSearch } from './areaViews';
import {
  BugReportDialog,
  CommandPalette,
  LearningScreen,
  OnboardingWizard,
  ProjectLayout,
  SettingsDialog,
  SshPrompts,
} from './lazyViews';
import { TitleBar } from './TitleBar';
import { UnsavedProjectDialog } from './UnsavedProjectDialog';
import { workspaceOperations, type WorkspaceOperations } from './projectWorkflow';

/** The content area by mode. */
function Content({ operations, defaultShell }: { operations: WorkspaceOperations; defaultShell: string }) {
  const appMode = useAppStore((s) => s.appMode);
  const hasProject = useAppStore((s) => s.projectPath !== null);
  const onboardingComplete = useAppStore((s) => s.onboardingComplete);
  const cliTools = useAppStore((s) => s.cliTools);
  const recentProjects = useAppStore((s) => s.recentProjects);
  if (appMode !== 'developer') {
    return (
      <AreaBoundary area="learning">
        <LearningScreen mode={appMode} />
      </AreaBoundary>
    );
  }
  if (hasProject) {
    return (
      <ViewBoundary name="workspace">
        <ProjectLayout operations={operations} />
      </ViewBoundary>
    );
  }
  if (!onboardingComplete) {
    return (
      <ViewBoundary name="onboarding">
        <OnboardingWizard
          cliTools={cliTools}
          defaultShell={defaultShell}
          recentProjects={recentProjects.slice(0, 5)}
          onOpenFolder={operations.pickFolder}
          onComplete={(path) => {
            useAppStore.getState().setOnboardingComplete(true);
            void operations.openProject(path);
          }}
        />
      </ViewBoundary>
    );
  }
  return (
    <EmptyState
      onOpenFolder={() => void operations.handleOpenFolder()}
      onOpenProject={(path) => void operations.openProject(path)}
    />
  );
}

/** The workspace: title bar, the content area by mode, the status bar, floating dialogs. */
export function WorkspaceShell({
  operations = workspaceOperations,
  defaultShell = '',
}: {
  operations?: WorkspaceOperations;
  defaultShell?: string;
}) {
  const showStatusBar = useAppStore((s) => s.appMode === 'developer' && s.projectPath !== null);
  const paletteOpen = useAppStore((s) => s.commandPaletteOpen);
  const settingsOpen = useAppStore((s) => s.settingsOpen);
  const bugReportOpen = useAppStore((s) => s.bugReportOpen);
  const fileSearchOpen = useAppStore((s) => s.fileSearchOpen);
  const sshPrompting = useAppStore((s) => s.passwordPrompt !== null || s.hostKeyPrompt !== null);

  return (
    <div className="flex h-full w-full flex-col">
      <TitleBar operations={operations} />
      <main data-testid="workspace-area" className="relative flex min-h-0 flex-1">
        <Content operations={operations} defaultShell={defaultShell} />
      </main>
      {showStatusBar && (
        <AreaBoundary area="statusBar">
          <EditorStatusBar />
        </AreaBoundary>
      )}
      {/* Each dialog's code loads when it first opens (or earlier, prefetched once the page is idle). */}
      <OnceShown when={paletteOpen}>
        <ViewBoundary name="palette">
          <CommandPalette actions={operations} />
        </ViewBoundary>
      </OnceShown>
      <OnceShown when={settingsOpen}>
        <ViewBoundary name="settings">
          <SettingsDialog />
        </ViewBoundary>
      </OnceShown>
      <OnceShown when={bugReportOpen}>
        <ViewBoundary name="feedback">
          <BugReportDialog />
        </ViewBoundary>
      </OnceShown>
      <UnsavedProjectDialog />
      <EditorDiskWatch />
      <OnceShown when={fileSearchOpen}>
        <ViewBoundary name="fileSearch">
          <FileSearch />
        </ViewBoundary>
      </OnceShown>
      <OnceShown when={sshPrompting}>
        <ViewBoundary name="sshPrompts">
          <SshPrompts />
        </ViewBoundary>
      </OnceShown>
    </div>
  );
}
