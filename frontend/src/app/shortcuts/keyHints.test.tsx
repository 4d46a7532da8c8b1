// The keys a hint names are the keys that work: each shown hint, read back as a key press,
// reaches the shortcut of the table entry it was made from.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { SettingsDialog } from '@/features/settings';
import { setLocale } from '@/shared/i18n';
import { SHORTCUT_KEYS, shortcutText, type ShortcutName } from '@/shared/lib/shortcutKeys';
import { useAppStore } from '@/store';
import { CommandPalette, paletteGroups } from '../palette/CommandPalette';
import type { PaletteActions } from './actions';
import { SHORTCUTS } from './shortcutTable';
import { shortcutFor } from './useKeyboardShortcuts';

beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => {};
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

afterEach(() => setLocale('en'));

const NAMED_CODES: Record<string, string> = { ',': 'Comma', '\\': 'Backslash', Enter: 'Enter', Esc: 'Escape' };

/** A hint as the key press a person makes from reading it: "Ctrl+Shift+T". */
function pressOf(hint: string): KeyboardEvent {
  const parts = hint.split(/\+(?=.)/);
  const key = parts.pop()!;
  const code = NAMED_CODES[key] ?? (/^[A-Z]$/.test(key) ? `Key${key}` : /^[0-9]$/.test(key) ? `Digit${key}` : key);
  for (const part of parts) expect(['Ctrl', 'Shift', 'Alt']).toContain(part);
  const event = new KeyboardEvent('keydown', {
    code,
    ctrlKey: parts.includes('Ctrl'),
    shiftKey: parts.includes('Shift'),
    altKey: parts.includes('Alt'),
  });
  document.body.dispatchEvent(event);
  return event;
}

const actions: PaletteActions = {
  spawnTab: vi.fn(async () => 'term-0'),
  handleOpenFolder: vi.fn(),
  closeProject: vi.fn(),
};

/** Every text the page shows or speaks under `root`: its text and the attributes people read. */
function shownTexts(root: Element): string[] {
  const texts = [root.textContent ?? ''];
  for (const element of root.querySelectorAll('*')) {
    for (const name of ['placeholder', 'aria-label', 'title']) {
      const value = element.getAttribute(name);
      if (value) texts.push(value);
    }
  }
  return texts;
}

describe('key hints', () => {
  // Pressing what a table entry's hint says reaches that same entry.
  const GLOBAL = (Object.keys(SHORTCUT_KEYS) as ShortcutName[]).filter(
    (name) => name !== 'commit' && name !== 'sendMessage',
  );
  it.each(GLOBAL)('the hint of %s, pressed, runs its own shortcut', (name) => {
    const found = shortcutFor(pressOf(shortcutText(name)));
    expect(found?.keys).toBe(SHORTCUT_KEYS[name]);
    expect(SHORTCUTS).toContain(found);
  });

  it('each palette hint, pressed, runs the shortcut of the item’s own table entry', () => {
    const items = paletteGroups({ cliTools: [], sidebarOpen: false, previewUrl: null }, actions).flatMap(
      (group) => group.items,
    );
    const hinted = items.filter((item) => item.shortcut);
    expect(hinted.map((item) => item.shortcut)).toEqual(['newTerminal', 'toggleSidebar', 'settings']);
    for (const item of hinted) {
      expect(shortcutFor(pressOf(shortcutText(item.shortcut!)))?.keys).toBe(SHORTCUT_KEYS[item.shortcut!]);
    }
  });

  it.each(['en', 'ru'])('the palette and the settings show them in Linux words (%s)', async (locale) => {
    await setLocale(locale);
    useAppStore.setState({ commandPaletteOpen: true, settingsOpen: true });
    render(
      <>
        <CommandPalette actions={actions} />
        <SettingsDialog />
      </>,
    );
    // Two modal dialogs hide each other from the accessibility tree; both are read.
    const dialogs = screen.getAllByRole('dialog', { hidden: true });
    expect(dialogs).toHaveLength(2);
    const texts = dialogs.flatMap(shownTexts);
    for (const text of texts) expect(text).not.toMatch(/[⌘⇧⌥⌃]/);
    const options = within(dialogs[0])
      .getAllByRole('option', { hidden: true })
      .map((option) => option.textContent);
    expect(options.filter((text) => /Ctrl\+/.test(text ?? ''))).toHaveLength(3);
    expect(options.some((text) => text?.endsWith('Ctrl+T'))).toBe(true);
    expect(options.some((text) => text?.endsWith('Ctrl+B'))).toBe(true);
    expect(options.some((text) => text?.endsWith('Ctrl+,'))).toBe(true);
    expect(texts.some((text) => text.includes('Ctrl+, — '))).toBe(true);
  });
});
