import { SettingsDialog } from '@/features/settings';
import { EmptyState } from '@/features/project';
import { TabBar } from '@/features/terminal';
import { ActivityBar } from '@/features/explorer';
import { EditorPanel, EditorStatusBar, FileSearch } from '@/features/editor';
import { ActivePanel } from '@/features/preview';
import { ChatPanel } from '@/features/chat';
import { LearningScreen } from '@/features/academy';
import { OnboardingWizard } from '@/features/onboarding';
import { BugReportDialog } from '@/features/feedback';
import { SshPrompts } from '@/features/ssh';
import { useAppStore } from '@/store';
import { AreaBoundary } from './AreaBoundary';
import { CommandPalette } from './palette';
import { TitleBar } from './TitleBar';
import { UnsavedProjectDialog } from './UnsavedProjectDialog';
import { Divider } from './layout/Divider';
import { useMentorDrag, useSplitDrag, useVerticalSplit } from './layout/drags';
import { workspaceOperations, type WorkspaceOperations } from './projectWorkflow';

function percent(ratio: number): string {
  return `${ratio * 100}%`;
}

/** Developer mode with a project: panels (work column | preview), mentor, activity bar. */
function ProjectLayout({ operations }: { operations: WorkspaceOperations }) {
  const previewOpen = useAppStore((s) => s.previewOpen);
  const splitRatio = useAppStore((s) => s.splitRatio);
  const editorSplitRatio = useAppStore((s) => s.editorSplitRatio);
  const hasEditorTabs = useAppStore((s) => s.editorTabs.length > 0);
  const mentorOpen = useAppStore((s) => s.mentorOpen);
  const mentorWidth = useAppStore((s) => s.mentorWidth);
  const setPanelDragging = useAppStore((s) => s.setPanelDragging);

  const split = useSplitDrag();
  const vertical = useVerticalSplit();
  const mentor = useMentorDrag();
  const dragging = split.isDragging || vertical.isDragging || mentor.isDragging;

  return (
    <div className="relative flex min-h-0 min-w-0 flex-1">
      <div ref={split.panelsRef} className="flex min-h-0 min-w-0 flex-1">
        <div
          ref={vertical.containerRef}
          data-testid="work-column"
          className="flex min-h-0 min-w-0 flex-col"
          style={{ width: previewOpen ? percent(splitRatio) : '100%' }}
        >
          {hasEditorTabs && (
            <>
              <div className="min-h-0 shrink-0" style={{ height: percent(editorSplitRatio) }}>
                <AreaBoundary area="editor">
                  <EditorPanel />
                </AreaBoundary>
              </div>
              <Divider
                name="editor"
                orientation="horizontal"
                active={vertical.isDragging}
                onMouseDown={vertical.startDrag}
              />
            </>
          )}
          <div className="min-h-0 flex-1">
            <AreaBoundary area="terminal">
              <TabBar
                onSpawnTab={operations.spawnTab}
                onCloseTab={operations.closeTab}
                onReopenTab={() => void operations.reopenTab()}
              />
            </AreaBoundary>
          </div>
        </div>
        {previewOpen && (
          <>
            <Divider
              name="preview"
              orientation="vertical"
              active={split.isDragging}
              onMouseDown={(e) => {
                split.startDrag(e);
                setPanelDragging(true);
                window.addEventListener('mouseup', () => setPanelDragging(false), { once: true });
              }}
            />
            <div className="min-h-0 min-w-0 flex-1">
              <AreaBoundary area="preview">
                <ActivePanel />
              </AreaBoundary>
            </div>
          </>
        )}
      </div>
      {mentorOpen && (
        <>
          <Divider name="mentor" orientation="vertical" active={mentor.isDragging} onMouseDown={mentor.startDrag} />
          <div data-testid="mentor-column" className="min-h-0 shrink-0" style={{ width: mentorWidth }}>
            <AreaBoundary area="mentor">
              <ChatPanel />
            </AreaBoundary>
          </div>
        </>
      )}
      <AreaBoundary area="explorer">
        <ActivityBar />
      </AreaBoundary>
      {/* Over embedded web views too, so none of them takes the pointer mid-drag. */}
      {dragging && <div data-testid="drag-shield" className="absolute inset-0 z-30" />}
    </div>
  );
}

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
  if (hasProject) return <ProjectLayout operations={operations} />;
  if (!onboardingComplete) {
    return (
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
      <CommandPalette actions={operations} />
      <SettingsDialog />
      <BugReportDialog />
      <UnsavedProjectDialog />
      <FileSearch />
      <SshPrompts />
    </div>
  );
}
