import type { Terminal } from '@xterm/xterm';

// The emulator brings its scroll bar up to date on every line it scrolls, making new scroll
// states each time even when nothing moved (a full scrollback at the bottom, as under a flood of
// short lines). Those objects were most of the garbage a flood left per line. Here that update is
// skipped when it would set what the scroll bar already has; any real change goes through as
// before. The emulator's own parts are reached by name: when they are not there, nothing changes.

interface ScrollStateView {
  height: number;
  scrollHeight: number;
  scrollTop: number;
  rawScrollTop: number;
}

interface ViewportParts {
  _sync(ydisp?: number): void;
  _latestYDisp?: number;
  _isSyncing: boolean;
  _scrollableElement?: { getScrollDimensions(): ScrollStateView };
  _renderService?: { dimensions: { css: { canvas: { height: number }; cell: { height: number } } } };
  _bufferService?: { buffer: { ydisp: number; lines: { length: number } } };
}

/** Whether the viewport's sync to `ydisp` would leave its scroll state as it is. */
function syncChangesNothing(v: ViewportParts, ydisp: number | undefined): boolean {
  const state = v._scrollableElement?.getScrollDimensions();
  const css = v._renderService?.dimensions?.css;
  const buffer = v._bufferService?.buffer;
  if (!state || !css || !buffer || v._isSyncing) return false;
  const target = ydisp ?? buffer.ydisp;
  const cell = css.cell.height;
  if (state.height !== css.canvas.height || state.scrollHeight !== cell * buffer.lines.length) return false;
  // The sync moves the position only to a row other than the last it was asked for.
  return target === v._latestYDisp ? state.rawScrollTop === state.scrollTop : state.rawScrollTop === target * cell;
}

/** Makes `term`'s scroll bar skip updates that change nothing; true when it could. */
export function skipIdleScrollSyncs(term: Terminal): boolean {
  const core = (term as unknown as { _core?: { _viewport?: ViewportParts } })._core;
  const viewport = core?._viewport;
  if (!viewport || typeof viewport._sync !== 'function' || !viewport._scrollableElement) return false;
  const state = viewport._scrollableElement.getScrollDimensions();
  if (typeof state?.rawScrollTop !== 'number') return false;
  const sync = viewport._sync;
  viewport._sync = function (this: ViewportParts, ydisp?: number) {
    if (syncChangesNothing(this, ydisp)) return;
    sync.call(this, ydisp);
  };
  return true;
}
