// The keys of every shortcut the page names, and the one way their names are written: as GTK
// and Linux desktops write them ("Ctrl+Shift+T"), whatever the locale. A hint is always made
// from this table, so the key it names is the key that works.
import { t, type TranslationKey } from '@/shared/i18n';

export const SHORTCUT_KEYS = {
  save: 'mod+s',
  commandPalette: 'mod+k',
  newTerminal: 'mod+t',
  closeTab: 'mod+w',
  reopenTab: 'mod+shift+t',
  toggleSidebar: 'mod+b',
  fileSearch: 'mod+p',
  settings: 'mod+comma',
  togglePreview: 'mod+backslash',
  relaunch: 'mod+shift+l',
  closeEditorTab: 'escape',
  commit: 'mod+enter',
  sendMessage: 'mod+enter',
  nextArea: 'f6',
  previousArea: 'shift+f6',
} as const;

export type ShortcutName = keyof typeof SHORTCUT_KEYS;

const MODIFIER_NAMES: Record<string, string> = { mod: 'Ctrl', shift: 'Shift', alt: 'Alt' };

const KEY_NAMES: Record<string, string> = {
  comma: ',',
  backslash: '\\',
  escape: 'Esc',
  enter: 'Enter',
};

/** "mod+shift+t" as a person reads it: "Ctrl+Shift+T". */
export function keyText(keys: string): string {
  const parts = keys.toLowerCase().split('+');
  const key = parts.pop() ?? '';
  const modifiers = parts.map((part) => {
    const name = MODIFIER_NAMES[part];
    if (!name) throw new Error(`Unknown modifier: ${part}`);
    return name;
  });
  const keyName = KEY_NAMES[key] ?? key.toUpperCase();
  return [...modifiers, keyName].join('+');
}

/** The keys of a named shortcut as shown in hints. */
export function shortcutText(name: ShortcutName): string {
  return keyText(SHORTCUT_KEYS[name]);
}

/** A text whose `{}` stands for a shortcut's keys, filled in: "Save (Ctrl+S)". */
export function tWithKeys(key: TranslationKey, name: ShortcutName): string {
  return t(key).replace('{}', shortcutText(name));
}
