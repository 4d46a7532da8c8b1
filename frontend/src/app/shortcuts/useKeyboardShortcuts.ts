import { useEffect, useRef } from 'react';
import { trackAreaFocus } from '../focusAreas';
import type { ShortcutActions } from './actions';
import { inTerminal, isTextField, matchesCombo } from './keys';
import { SHORTCUTS } from './shortcutTable';

/** Inside the command palette Ctrl+P moves its selection up, so there it opens no file search. */
export const PALETTE_SELECTOR = '[data-command-palette]';

/**
 * In a terminal the shell needs its Ctrl keys (Ctrl+W erases a word, Ctrl+digits are programs'
 * keys), so there plain Ctrl+key stays the shell's and Ctrl+Shift+key runs mod+key, as Linux
 * terminal emulators do. A Ctrl+Shift combination of the table without a mod+key twin
 * (mod+shift+l) keeps its own meaning.
 */
function terminalShortcut(event: KeyboardEvent) {
  if (!event.shiftKey) return undefined;
  const unshifted = { code: event.code, ctrlKey: true, metaKey: false, shiftKey: false, altKey: event.altKey };
  return (
    SHORTCUTS.find((candidate) => matchesCombo(unshifted, candidate.combo)) ??
    SHORTCUTS.find((candidate) => matchesCombo(event, candidate.combo))
  );
}

/** The first shortcut that takes this key press, or undefined. */
export function shortcutFor(event: KeyboardEvent) {
  if (event.ctrlKey && !event.metaKey && inTerminal(event.target)) return terminalShortcut(event);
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
    // A shortcut pressed in a terminal is taken before the emulator sees it, so the shell does
    // not also get the key (Ctrl+Shift+W would reach it as Ctrl+W).
    const onTerminalKeyDown = (event: KeyboardEvent) => {
      if (!inTerminal(event.target) || !shortcutFor(event)) return;
      event.stopPropagation();
      onKeyDown(event);
    };
    window.addEventListener('keydown', onTerminalKeyDown, true);
    window.addEventListener('keydown', onKeyDown);
    const stopTracking = trackAreaFocus();
    return () => {
      stopTracking();
      window.removeEventListener('keydown', onTerminalKeyDown, true);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);
}
