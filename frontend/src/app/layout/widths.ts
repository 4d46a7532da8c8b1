// How the workspace row shares its width: the work column (editor over terminal), the preview,
// the mentor chat, the side panel and the activity bar. Every area shown gets at least its least
// usable width; what does not fit is folded away (kept open, not drawn) instead of squeezed or
// laid over its neighbours.

/** The areas that can be folded away, in the order the user opened them, the latest first. */
export type FoldableArea = 'preview' | 'mentor' | 'side';

export interface WidthRequest {
  /** the row's whole width, activity bar included */
  width: number;
  /** the open areas, the latest opened first */
  open: readonly FoldableArea[];
  /** the work column's share of work column and preview together, while both are shown */
  splitRatio: number;
  /** the mentor panel's own width, as the user dragged it */
  mentorWidth: number;
  /** the least usable widths: the work column's holds the terminal's tab list and 40 columns */
  min: { work: number; preview: number; mentor: number };
}

export interface WidthPlan {
  work: number;
  /** 0 when not shown */
  preview: number;
  mentor: number;
  side: number;
  bar: number;
  /** open but not drawn, for want of room */
  folded: FoldableArea[];
}

/** The activity bar and the side panel keep their own widths. */
export const BAR_WIDTH = 40;
export const SIDE_PANEL_WIDTH = 208;
/** The line between work column and preview, and the one before the mentor panel. */
export const DIVIDER_WIDTH = 1;
/** The terminal's tab list, left of its screen. */
export const TERMINAL_TAB_LIST_WIDTH = 176;
/** The preview at its narrowest: its toolbar and the devtools' bars in one line each. */
export const PREVIEW_MIN_WIDTH = 400;
export const TERMINAL_MIN_COLUMNS = 40;
// The emulator's padding and its scroll bar, with a few pixels to spare for rounding.
const TERMINAL_CHROME = 8 + 14 + 6;

/** The work column's least width: the tab list and a terminal of 40 columns of `cellWidth`. */
export function workMinWidth(cellWidth: number): number {
  return TERMINAL_TAB_LIST_WIDTH + Math.ceil(TERMINAL_MIN_COLUMNS * cellWidth) + TERMINAL_CHROME;
}

function cost(area: FoldableArea, min: WidthRequest['min']): number {
  if (area === 'side') return SIDE_PANEL_WIDTH;
  return min[area] + DIVIDER_WIDTH;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

export function planWidths(req: WidthRequest): WidthPlan {
  const width = Math.max(0, Math.floor(req.width));
  const shown = new Set<FoldableArea>();
  const folded: FoldableArea[] = [];
  // The latest opened is kept first; an older one stays while there is room for it too.
  let needed = BAR_WIDTH + req.min.work;
  for (const area of req.open) {
    if (shown.has(area) || folded.includes(area)) continue;
    const c = cost(area, req.min);
    if (needed + c <= width) {
      shown.add(area);
      needed += c;
    } else folded.push(area);
  }

  const side = shown.has('side') ? SIDE_PANEL_WIDTH : 0;
  const dividers = (shown.has('preview') ? DIVIDER_WIDTH : 0) + (shown.has('mentor') ? DIVIDER_WIDTH : 0);
  const free = Math.max(0, width - BAR_WIDTH - side - dividers);
  const previewMin = shown.has('preview') ? req.min.preview : 0;

  // The mentor keeps its dragged width while the rest still fits, else gives way down to its least.
  const mentor = shown.has('mentor')
    ? clamp(Math.round(req.mentorWidth), req.min.mentor, Math.max(req.min.mentor, free - req.min.work - previewMin))
    : 0;
  const panels = free - mentor;
  let preview = 0;
  if (shown.has('preview')) {
    const ratio = Number.isFinite(req.splitRatio) ? req.splitRatio : 0.5;
    preview = clamp(
      Math.round(panels * (1 - ratio)),
      req.min.preview,
      Math.max(req.min.preview, panels - req.min.work),
    );
  }
  return { work: Math.max(0, panels - preview), preview, mentor, side, bar: BAR_WIDTH, folded };
}

const AREAS: readonly FoldableArea[] = ['preview', 'mentor', 'side'];

/**
 * The open areas, the latest opened first: one that opens goes to the front, one that closes
 * leaves. Without an earlier order (the layout's first drawing) the open ones are taken in the
 * order preview, mentor, side panel.
 */
export function nextOpenOrder(
  order: readonly FoldableArea[] | null,
  open: Readonly<Record<FoldableArea, boolean>>,
): FoldableArea[] {
  if (order === null) return AREAS.filter((area) => open[area]);
  const kept = order.filter((area) => open[area]);
  return [...AREAS.filter((area) => open[area] && !kept.includes(area)), ...kept];
}
