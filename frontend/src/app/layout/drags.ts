// The three drags that resize the workspace: the preview split (x), the editor
// split (y) and the mentor panel's width. Each keeps only its own flag.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useAppStore } from '@/store';

export const MIN_SPLIT = 0.2;
export const MAX_SPLIT = 0.8;

/** The pointer's place along the container as a ratio, kept within 0.2 … 0.8. */
export function splitRatioAt(pointer: number, start: number, size: number): number {
  if (!(size > 0)) return 0.5;
  const ratio = (pointer - start) / size;
  if (Number.isNaN(ratio)) return 0.5;
  return Math.min(MAX_SPLIT, Math.max(MIN_SPLIT, ratio));
}

/** The mentor width for a pointer at x: it grows as the pointer moves left. */
export function mentorWidthAt(startWidth: number, startX: number, x: number): number {
  return startWidth + (startX - x);
}

// While a drag runs the page shows the resize cursor and selects no text.
function usePageDragStyle(active: boolean, cursor: string): void {
  useEffect(() => {
    if (!active) return;
    const body = document.body.style;
    const before = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = cursor;
    body.userSelect = 'none';
    return () => {
      body.cursor = before.cursor;
      body.userSelect = before.userSelect;
    };
  }, [active, cursor]);
}

/**
 * A drag from a press to the next release anywhere on the page. The page-wide
 * listeners are attached in the press handler itself, not after the next render,
 * so moves that follow the press at once are not lost.
 */
function usePointerDrag(onPress: (e: ReactMouseEvent) => void, onMove: (e: MouseEvent) => void) {
  const [isDragging, setDragging] = useState(false);
  const move = useRef(onMove);
  move.current = onMove;
  const press = useRef(onPress);
  press.current = onPress;
  const detach = useRef<(() => void) | null>(null);

  useEffect(() => () => detach.current?.(), []);

  const startDrag = useCallback((e: ReactMouseEvent) => {
    e.preventDefault();
    detach.current?.();
    press.current(e);
    const handleMove = (ev: MouseEvent) => move.current(ev);
    const handleUp = () => {
      detach.current?.();
      setDragging(false);
    };
    window.addEventListener('mousemove', handleMove);
    window.addEventListener('mouseup', handleUp);
    detach.current = () => {
      window.removeEventListener('mousemove', handleMove);
      window.removeEventListener('mouseup', handleUp);
      detach.current = null;
    };
    setDragging(true);
  }, []);

  return { isDragging, startDrag };
}

function useRatioDrag(axis: 'x' | 'y', write: (ratio: number) => void) {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const { isDragging, startDrag } = usePointerDrag(
    () => {},
    (e) => {
      const el = containerRef.current;
      if (!el) return;
      const box = el.getBoundingClientRect();
      // Written on every move, not only when the drag ends.
      write(axis === 'x' ? splitRatioAt(e.clientX, box.left, box.width) : splitRatioAt(e.clientY, box.top, box.height));
    },
  );
  usePageDragStyle(isDragging, axis === 'x' ? 'col-resize' : 'row-resize');
  return { containerRef, isDragging, startDrag };
}

/** The split between the work column and the preview panel. */
export function useSplitDrag() {
  const { containerRef, isDragging, startDrag } = useRatioDrag('x', (r) => useAppStore.getState().setSplitRatio(r));
  return { panelsRef: containerRef, isDragging, startDrag };
}

/** The split between the editor and the terminal area. */
export function useVerticalSplit() {
  return useRatioDrag('y', (r) => useAppStore.getState().setEditorSplitRatio(r));
}

/** The mentor panel's width, dragged at its left edge. */
export function useMentorDrag() {
  const start = useRef({ x: 0, width: 0 });
  const drag = usePointerDrag(
    (e) => {
      start.current = { x: e.clientX, width: useAppStore.getState().mentorWidth };
    },
    (e) => useAppStore.getState().setMentorWidth(mentorWidthAt(start.current.width, start.current.x, e.clientX)),
  );
  usePageDragStyle(drag.isDragging, 'col-resize');
  return drag;
}
