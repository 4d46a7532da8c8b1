import { describe, expect, it } from 'vitest';
import {
  BAR_WIDTH,
  DIVIDER_WIDTH,
  nextOpenOrder,
  planWidths,
  PREVIEW_MIN_WIDTH,
  SIDE_PANEL_WIDTH,
  TERMINAL_TAB_LIST_WIDTH,
  workMinWidth,
  type FoldableArea,
} from './widths';

// A 13 px monospace cell.
const WORK_MIN = workMinWidth(7.8);
const MIN = { work: WORK_MIN, preview: PREVIEW_MIN_WIDTH, mentor: 280 };

function plan(width: number, open: FoldableArea[], mentorWidth = 380, splitRatio = 0.5) {
  return planWidths({ width, open, splitRatio, mentorWidth, min: MIN });
}

describe('the width plan of the workspace row', () => {
  it('leaves room for the tab list and 40 terminal columns in the work column', () => {
    expect(WORK_MIN).toBeGreaterThanOrEqual(TERMINAL_TAB_LIST_WIDTH + 40 * 7.8);
    expect(workMinWidth(9)).toBeGreaterThan(WORK_MIN);
  });

  // window width × open areas (latest first) → what is shown and what is folded
  it.each<[number, FoldableArea[], FoldableArea[], FoldableArea[]]>([
    [1000, [], [], []],
    [1000, ['preview'], ['preview'], []],
    [1000, ['mentor'], ['mentor'], []],
    [1000, ['side'], ['side'], []],
    // Everything open at 1000 px: the latest opened stays, the older ones give way.
    [1000, ['mentor', 'side', 'preview'], ['mentor'], ['side', 'preview']],
    [1000, ['preview', 'mentor', 'side'], ['preview'], ['mentor', 'side']],
    [1000, ['side', 'mentor', 'preview'], ['side'], ['mentor', 'preview']],
    // Room for two of the three; an older small one may stay where a bigger one could not.
    [1280, ['preview', 'mentor', 'side'], ['preview', 'mentor'], ['side']],
    [1200, ['preview', 'mentor', 'side'], ['preview', 'side'], ['mentor']],
    [1280, ['mentor', 'preview', 'side'], ['mentor', 'preview'], ['side']],
    [1600, ['mentor', 'side', 'preview'], ['mentor', 'side', 'preview'], []],
    [1920, ['preview', 'mentor', 'side'], ['preview', 'mentor', 'side'], []],
    // Too narrow for anything but the work column.
    [560, ['preview', 'mentor', 'side'], [], ['preview', 'mentor', 'side']],
    [300, ['mentor'], [], ['mentor']],
  ])('%i px with %j open shows %j and folds %j', (width, open, shown, folded) => {
    const p = plan(width, open);
    expect(p.folded).toEqual(folded);
    const drawn = { preview: p.preview > 0, mentor: p.mentor > 0, side: p.side > 0 };
    expect(
      Object.entries(drawn)
        .filter(([, on]) => on)
        .map(([area]) => area),
    ).toEqual((['preview', 'mentor', 'side'] as const).filter((a) => shown.includes(a)));
    const dividers = (drawn.preview ? DIVIDER_WIDTH : 0) + (drawn.mentor ? DIVIDER_WIDTH : 0);
    const sum = p.work + p.preview + p.mentor + p.side + p.bar + dividers;
    expect(sum).toBeLessThanOrEqual(width);
    expect(p.bar).toBe(BAR_WIDTH);
    if (width >= BAR_WIDTH + WORK_MIN) {
      // The row is used to its last pixel, every shown area at least at its least.
      expect(sum).toBe(width);
      expect(p.work).toBeGreaterThanOrEqual(WORK_MIN);
    }
    if (drawn.preview) expect(p.preview).toBeGreaterThanOrEqual(PREVIEW_MIN_WIDTH);
    if (drawn.mentor) expect(p.mentor).toBeGreaterThanOrEqual(280);
    if (drawn.side) expect(p.side).toBe(SIDE_PANEL_WIDTH);
  });

  it.each<[string, number, number, number, { work?: number; preview?: number; mentor?: number }]>([
    ['the split ratio shares work column and preview when there is room', 1920, 0.5, 380, { mentor: 380 }],
    ['a wide preview wanted still leaves the work column its least', 1280, 0.2, 280, { work: WORK_MIN }],
    ['a wide work column wanted still leaves the preview its least', 1280, 0.8, 280, { preview: PREVIEW_MIN_WIDTH }],
    [
      'a mentor dragged wide gives way down to its least',
      1300,
      0.5,
      600,
      { mentor: 1300 - 40 - 2 - WORK_MIN - PREVIEW_MIN_WIDTH },
    ],
  ])('%s', (_name, width, ratio, mentorWidth, expected) => {
    const p = plan(width, ['preview', 'mentor'], mentorWidth, ratio);
    expect(p.folded).toEqual([]);
    expect(p).toMatchObject(expected);
    expect(p.work + p.preview + p.mentor + p.bar + 2 * DIVIDER_WIDTH).toBe(width);
    if (width === 1920) expect(Math.abs(p.work - p.preview)).toBeLessThanOrEqual(1);
  });

  it('takes a bad split ratio as an even split', () => {
    const p = plan(1920, ['preview'], 380, Number.NaN);
    expect(Math.abs(p.work - p.preview)).toBeLessThanOrEqual(1);
  });
});

describe('the order the areas were opened in', () => {
  const open = (preview: boolean, mentor: boolean, side: boolean) => ({ preview, mentor, side });
  it.each<[string, FoldableArea[] | null, ReturnType<typeof open>, FoldableArea[]]>([
    [
      'the first drawing takes preview, mentor, side panel',
      null,
      open(true, true, true),
      ['preview', 'mentor', 'side'],
    ],
    ['… of those open only', null, open(false, true, true), ['mentor', 'side']],
    ['an area opened comes first', ['preview', 'side'], open(true, true, true), ['mentor', 'preview', 'side']],
    ['an area closed leaves', ['mentor', 'preview', 'side'], open(true, false, true), ['preview', 'side']],
    ['closed and opened again, it is the latest', ['preview', 'side'], open(true, false, true), ['preview', 'side']],
    ['nothing changed, nothing moves', ['side', 'preview'], open(true, false, true), ['side', 'preview']],
  ])('%s', (_name, before, now, after) => {
    expect(nextOpenOrder(before, now)).toEqual(after);
  });
});
