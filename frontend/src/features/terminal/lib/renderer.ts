import type { IDisposable, Terminal } from '@xterm/xterm';
import { WebglAddon } from '@xterm/addon-webgl';

// The emulator's DOM renderer rebuilds each changed row as elements that the page then paints in
// software; its WebGL renderer draws the rows from a glyph atlas in one pass. WebGL is used where
// the web view gives a context; where it gives none, or the context is lost (too many contexts, a
// driver reset), the emulator goes back to its DOM renderer and keeps drawing.

export type RendererKind = 'webgl' | 'dom';

export interface Renderer {
  /** What draws the emulator now. */
  readonly kind: RendererKind;
  /** Called with the new kind when the renderer changes under the emulator. */
  onChange(fn: (kind: RendererKind) => void): IDisposable;
  dispose(): void;
}

/** The addon as the emulator sees it; a parameter so tests can give one that fails. */
export interface GpuAddon {
  onContextLoss(fn: () => void): IDisposable;
  dispose(): void;
}

type MakeAddon = () => GpuAddon & { activate(term: Terminal): void };

const makeWebgl: MakeAddon = () => {
  const addon = new WebglAddon();
  return {
    activate: (term) => addon.activate(term),
    onContextLoss: (fn) => addon.onContextLoss(fn),
    dispose: () => addon.dispose(),
  };
};

/** Draws an opened emulator with WebGL where it can, its DOM renderer otherwise. */
export function loadRenderer(term: Terminal, make: MakeAddon = makeWebgl): Renderer {
  let kind: RendererKind = 'dom';
  let addon: (GpuAddon & { activate(term: Terminal): void }) | null = null;
  let loss: IDisposable | null = null;
  const listeners = new Set<(kind: RendererKind) => void>();

  const fallBack = () => {
    loss?.dispose();
    loss = null;
    const gone = addon;
    addon = null;
    // Disposing the addon puts the DOM renderer back in its place.
    try {
      gone?.dispose();
    } catch {
      // a half-made renderer: the emulator has its own again either way
    }
    if (kind === 'dom') return;
    kind = 'dom';
    for (const fn of listeners) fn(kind);
  };

  try {
    addon = make();
    term.loadAddon(addon);
    loss = addon.onContextLoss(fallBack);
    kind = 'webgl';
  } catch {
    fallBack();
  }

  return {
    get kind() {
      return kind;
    },
    onChange(fn) {
      listeners.add(fn);
      return { dispose: () => listeners.delete(fn) };
    },
    dispose() {
      listeners.clear();
      loss?.dispose();
      loss = null;
      addon = null;
    },
  };
}
