// The measured inputs of the width plan: the row's width, the terminal's cell width and the order
// in which the foldable areas were opened.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { MENTOR_MIN_WIDTH } from '@/features/chat';
import { useAppStore } from '@/store';
import {
  nextOpenOrder,
  planWidths,
  PREVIEW_MIN_WIDTH,
  workMinWidth,
  type FoldableArea,
  type WidthPlan,
} from './widths';

/** The width of one terminal cell in the emulator's font, measured as the emulator lays out text. */
function measureCellWidth(fontSize: number, fontFamily: string): number {
  const fallback = fontSize * 0.62;
  try {
    const ctx = document.createElement('canvas').getContext('2d');
    if (!ctx) return fallback;
    ctx.font = `${fontSize}px ${fontFamily || 'monospace'}`;
    const w = ctx.measureText('W'.repeat(40)).width / 40;
    return w > 0 ? w : fallback;
  } catch {
    return fallback;
  }
}

function useCellWidth(): number {
  const fontSize = useAppStore((s) => s.settings.fontSize);
  const fontFamily = useAppStore((s) => s.settings.fontFamily);
  const [fontsLoaded, setFontsLoaded] = useState(0);
  useEffect(() => {
    let live = true;
    // A web font measures as its fallback until it has loaded.
    document.fonts?.ready.then(() => live && setFontsLoaded((n) => n + 1)).catch(() => {});
    return () => {
      live = false;
    };
  }, [fontFamily]);
  const [cell, setCell] = useState(() => measureCellWidth(fontSize, fontFamily));
  useEffect(() => setCell(measureCellWidth(fontSize, fontFamily)), [fontSize, fontFamily, fontsLoaded]);
  return cell;
}

function useWidthOf(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 0 : window.innerWidth));
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => {
      const w = el.getBoundingClientRect().width;
      if (w > 0) setWidth(w);
    };
    read();
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

// The open areas, the latest opened first (state adjusted while rendering, as React does for
// state derived from props: no extra frame with the old order).
function useOpenOrder(open: Record<FoldableArea, boolean>): [FoldableArea[], (area: FoldableArea) => void] {
  const [order, setOrder] = useState<FoldableArea[]>(() => nextOpenOrder(null, open));
  const next = nextOpenOrder(order, open);
  const same = next.length === order.length && next.every((area, i) => area === order[i]);
  if (!same) setOrder(next);
  // A folded area the user asks for again comes first, as if opened just now.
  const raise = useCallback(
    (area: FoldableArea) => setOrder((now) => (now.includes(area) ? [area, ...now.filter((a) => a !== area)] : now)),
    [],
  );
  return [same ? order : next, raise];
}

/** The plan of the row `ref` points at, for the areas open now. */
export function useRowPlan(
  ref: RefObject<HTMLElement | null>,
): WidthPlan & { minWork: number; minPreview: number; minMentor: number; raise: (area: FoldableArea) => void } {
  const width = useWidthOf(ref);
  const cell = useCellWidth();
  const previewOpen = useAppStore((s) => s.previewOpen);
  const mentorOpen = useAppStore((s) => s.mentorOpen);
  const sideOpen = useAppStore((s) => s.sidebarOpen);
  const splitRatio = useAppStore((s) => s.splitRatio);
  const mentorWidth = useAppStore((s) => s.mentorWidth);
  const [open, raise] = useOpenOrder({ preview: previewOpen, mentor: mentorOpen, side: sideOpen });
  const minWork = workMinWidth(cell);
  const plan = planWidths({
    width,
    open,
    splitRatio,
    mentorWidth,
    min: { work: minWork, preview: PREVIEW_MIN_WIDTH, mentor: MENTOR_MIN_WIDTH },
  });
  return { ...plan, minWork, minPreview: PREVIEW_MIN_WIDTH, minMentor: MENTOR_MIN_WIDTH, raise };
}
