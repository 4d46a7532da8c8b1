// The workspace with a project open: its own chunk, requested as the project opens.
import { useEffect, useRef } from 'react';
import { ActivityBar } from '@/features/sidePanel';
import { SlotBox } from '@/shared/components/SlotBox';
import { useAppStore } from '@/store';
import { AreaBoundary } from './AreaBoundary';
import { PreviewPanel, ChatPanel, EditorPanel, TabBar } from './areaViews';
import { Divider } from './layout/Divider';
import { useMentorDrag, useSplitDrag, useVerticalSplit } from './layout/drags';
import { publishFolds } from './layout/folds';
import { useRowPlan } from './layout/useRowPlan';
import { BAR_WIDTH, SIDE_PANEL_WIDTH, type FoldableArea } from './layout/widths';
import type { WorkspaceOperations } from './projectWorkflow';

function percent(ratio: number): string {
  return `${ratio * 100}%`;
}

/**
 * Developer mode with a project: panels (work column | preview), mentor, activity bar. The widths
 * come from one plan of the whole row, so no area is ever narrower than it can be used at: an open
 * area that does not fit is folded (the latest opened are kept) and comes back when there is room.
 */
export function ProjectLayout({ operations }: { operations: WorkspaceOperations }) {
  const editorSplitRatio = useAppStore((s) => s.editorSplitRatio);
  const hasEditorTabs = useAppStore((s) => s.editorTabs.length > 0);
  const setPanelDragging = useAppStore((s) => s.setPanelDragging);
  const rowRef = useRef<HTMLDivElement | null>(null);
  const { raise, ...plan } = useRowPlan(rowRef);
  const foldedKey = plan.folded.join();
  useEffect(() => {
    publishFolds(foldedKey ? (foldedKey.split(',') as FoldableArea[]) : [], raise);
  }, [foldedKey, raise]);
  useEffect(() => () => publishFolds([], null), []);
  const previewShown = plan.preview > 0;
  const mentorShown = plan.mentor > 0;

  const split = useSplitDrag();
  const vertical = useVerticalSplit();
  const mentor = useMentorDrag();
  const dragging = split.isDragging || vertical.isDragging || mentor.isDragging;

  return (
    <div
      ref={rowRef}
      data-testid="project-row"
      data-layout={JSON.stringify({
        ...plan,
        min: {
          work: plan.minWork,
          preview: plan.minPreview,
          mentor: plan.minMentor,
          side: SIDE_PANEL_WIDTH,
          bar: BAR_WIDTH,
        },
      })}
      className="relative flex min-h-0 min-w-0 flex-1 overflow-hidden"
    >
      <div ref={split.panelsRef} className="flex min-h-0 min-w-0 flex-1">
        <div
          ref={vertical.containerRef}
          data-testid="work-column"
          className="flex min-h-0 min-w-0 shrink-0 flex-col"
          style={{ width: previewShown ? plan.work : '100%' }}
        >
          {hasEditorTabs && (
            <>
              <div
                data-focus-area="editor"
                className="relative min-h-0 shrink-0"
                style={{ height: percent(editorSplitRatio) }}
              >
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
          <div data-focus-area="terminal" className="relative min-h-0 flex-1">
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
        {previewShown && (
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
            <div data-testid="preview-column" data-focus-area="preview" className="relative min-h-0 min-w-0 flex-1">
              <SlotBox>
                <AreaBoundary area="preview">
                  <PreviewPanel />
                </AreaBoundary>
              </SlotBox>
            </div>
          </>
        )}
      </div>
      {mentorShown && (
        <>
          <Divider name="mentor" orientation="vertical" active={mentor.isDragging} onMouseDown={mentor.startDrag} />
          <div
            data-testid="mentor-column"
            data-focus-area="mentor"
            className="relative min-h-0 shrink-0"
            style={{ width: plan.mentor }}
          >
            <SlotBox>
              <AreaBoundary area="mentor">
                <ChatPanel />
              </AreaBoundary>
            </SlotBox>
          </div>
        </>
      )}
      {/* A box of its own would change the row's layout: the mark alone groups the side panel. */}
      <div data-focus-area="side" className="contents">
        <AreaBoundary area="explorer">
          <ActivityBar panelFolded={plan.folded.includes('side')} onUnfold={() => raise('side')} />
        </AreaBoundary>
      </div>
      {/* Over embedded web views too, so none of them takes the pointer mid-drag. */}
      {dragging && <div data-testid="drag-shield" className="absolute inset-0 z-30" />}
    </div>
  );
}
