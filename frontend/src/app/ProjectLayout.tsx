// The workspace with a project open: its own chunk, requested as the project opens.
import { ActivityBar } from '@/features/explorer';
import { SlotBox } from '@/shared/components/SlotBox';
import { useAppStore } from '@/store';
import { AreaBoundary } from './AreaBoundary';
import { ActivePanel, ChatPanel, EditorPanel, TabBar } from './areaViews';
import { Divider } from './layout/Divider';
import { useMentorDrag, useSplitDrag, useVerticalSplit } from './layout/drags';
import type { WorkspaceOperations } from './projectWorkflow';

function percent(ratio: number): string {
  return `${ratio * 100}%`;
}

/** Developer mode with a project: panels (work column | preview), mentor, activity bar. */
export function ProjectLayout({ operations }: { operations: WorkspaceOperations }) {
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
              <div className="relative min-h-0 shrink-0" style={{ height: percent(editorSplitRatio) }}>
                <SlotBox>
                  <AreaBoundary area="editor">
                    <EditorPanel />
                  </AreaBoundary>
                </SlotBox>
              </div>
              <Divider
                name="editor"
                orientation="horizontal"
                active={vertical.isDragging}
                onMouseDown={vertical.startDrag}
              />
            </>
          )}
          <div className="relative min-h-0 flex-1">
            <SlotBox>
              <AreaBoundary area="terminal">
                <TabBar
                  onSpawnTab={operations.spawnTab}
                  onCloseTab={operations.closeTab}
                  onReopenTab={() => void operations.reopenTab()}
                />
              </AreaBoundary>
            </SlotBox>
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
            <div className="relative min-h-0 min-w-0 flex-1">
              <SlotBox>
                <AreaBoundary area="preview">
                  <ActivePanel />
                </AreaBoundary>
              </SlotBox>
            </div>
          </>
        )}
      </div>
      {mentorOpen && (
        <>
          <Divider name="mentor" orientation="vertical" active={mentor.isDragging} onMouseDown={mentor.startDrag} />
          <div data-testid="mentor-column" className="relative min-h-0 shrink-0" style={{ width: mentorWidth }}>
            <SlotBox>
              <AreaBoundary area="mentor">
                <ChatPanel />
              </AreaBoundary>
            </SlotBox>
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
