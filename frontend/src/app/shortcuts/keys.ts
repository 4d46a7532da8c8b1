// Shortcut keys are matched by the key's position (KeyboardEvent.code), never by
// the character it types, so they behave the same under every keyboard layout.

export interface KeyCombo {
  /** Ctrl or Meta held; a combo without it needs both up */
  mod: boolean;
  shift: boolean;
  alt: boolean;
  /** key codes that count as this key */
  codes: readonly string[];
}

const NAMED_CODES: Record<string, readonly string[]> = {
  comma: ['Comma'],
  backslash: ['Backslash'],
  escape: ['Escape'],
  enter: ['Enter', 'NumpadEnter'],
  f6: ['F6'],
};

function codesOf(key: string): readonly string[] {
  if (/^[a-z]$/.test(key)) return [`Key${key.toUpperCase()}`];
  // A digit is the top-row key or the same digit on the number pad.
  if (/^[0-9]$/.test(key)) return [`Digit${key}`, `Numpad${key}`];
  const named = NAMED_CODES[key];
  if (!named) throw new Error(`Unknown shortcut key: ${key}`);
  return named;
}

/** Reads "mod+shift+t", "escape", "mod+1" into a combo. */
export function parseCombo(keys: string): KeyCombo {
  const parts = keys.toLowerCase().split('+');
  const key = parts.pop() ?? '';
  const combo = { mod: false, shift: false, alt: false };
  for (const part of parts) {
    if (part !== 'mod' && part !== 'shift' && part !== 'alt') throw new Error(`Unknown modifier: ${part}`);
    combo[part] = true;
  }
  return { ...combo, codes: codesOf(key) };
}

export interface KeyLike {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matchesCombo(event: KeyLike, combo: KeyCombo): boolean {
  const mod = event.ctrlKey || event.metaKey;
  return (
    mod === combo.mod &&
    event.shiftKey === combo.shift &&
    event.altKey === combo.alt &&
    combo.codes.includes(event.code)
  );
}

const TEXT_FIELD_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
const TEXT_FIELD_ROLES = new Set([
  'searchbox',
  'slider',
  'spinbutton',
  'menuitem',
  'menuitemcheckbox',
  'menuitemradio',
  'option',
  'radio',
  'textbox',
]);

/**
 * Whether the key press comes from a place where typing happens: a form field,
 * an element with one of the text-like roles, or editable content (the code
 * editor's text). Escape is not taken there, every other shortcut is, so mod+s
 * saves while the caret is in the code editor.
 */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (TEXT_FIELD_TAGS.has(target.tagName)) return true;
  const role = target.getAttribute('role');
  if (role && TEXT_FIELD_ROLES.has(role)) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** The terminal emulator's root element. */
export const TERMINAL_SELECTOR = '.xterm';

/** Whether the key press comes from inside a terminal emulator (it has the keyboard focus). */
export function inTerminal(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TERMINAL_SELECTOR) !== null;
}
