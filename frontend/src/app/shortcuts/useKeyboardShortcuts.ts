import { useEffect, useRef } from 'react';
import type { ShortcutActions } from './actions';
import { isTerminalInput, isTextField, matchesCombo } from './keys';
import { SHORTCUTS } from './shortcutTable';

/** Inside the command palette Ctrl+P moves its selection up, so there it opens no file search. */
export const PALETTE_SELECTOR = '[data-command-palette]';

/** The first shortcut that takes this key press, or undefined. */
export function shortcutFor(event: KeyboardEvent) {
  if (isTerminalInput(event)) return undefined;
  const found = SHORTCUTS.find((candidate) => matchesCombo(event, candidate.combo));
  if (!found) return undefined;
  if (found.keys === 'escape') {
    // Not while typing, and not when a dialog or menu already used this Escape to close itself.
    if (isTextField(event.target) || event.defaultPrevented) return undefined;
  }
  if (found.keys === 'mod+p' && event.target instanceof Element && event.target.closest(PALETTE_SELECTOR)) {
    return undefined;
  }
  return found;
}

/**
 * Installs the page-wide shortcuts while the calling view is shown. Each press
 * reads the store as it is at that moment and calls the latest `actions`.
 */
export function useKeyboardShortcuts(actions: ShortcutActions): void {
  const latest = useRef(actions);
  latest.current = actions;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const found = shortcutFor(event);
      if (!found) return;
      // Swallowed even when the action then has nothing to do (mod+t without a project).
      if (found.keys !== 'escape') event.preventDefault();
      found.run(latest.current);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
