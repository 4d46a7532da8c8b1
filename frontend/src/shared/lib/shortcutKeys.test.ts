import { afterEach, describe, expect, it } from 'vitest';
import { en } from '@/shared/i18n/en';
import ru from '@/shared/i18n/ru';
import { setLocale, type TranslationKey } from '@/shared/i18n';
import { keyText, tWithKeys, type ShortcutName } from './shortcutKeys';

afterEach(() => setLocale('en'));

describe('keyText', () => {
  it.each([
    ['mod+s', 'Ctrl+S'],
    ['mod+shift+t', 'Ctrl+Shift+T'],
    ['mod+comma', 'Ctrl+,'],
    ['mod+backslash', 'Ctrl+\\'],
    ['mod+enter', 'Ctrl+Enter'],
    ['mod+1', 'Ctrl+1'],
    ['alt+shift+l', 'Alt+Shift+L'],
    ['escape', 'Esc'],
    ['f6', 'F6'],
    ['shift+f6', 'Shift+F6'],
  ])('%s reads %s', (keys, text) => {
    expect(keyText(keys)).toBe(text);
  });

  it('refuses a modifier it does not know', () => {
    expect(() => keyText('cmd+s')).toThrow('Unknown modifier: cmd');
  });
});

describe('texts that name keys', () => {
  it('hold no other platform’s key signs and no key written out, in either locale', () => {
    for (const [key, text] of [...Object.entries(en), ...Object.entries(ru)]) {
      expect(text, key).not.toMatch(/[⌘⇧⌥⌃]/);
      expect(text, key).not.toMatch(/\b(Ctrl|Cmd|Shift|Alt)\b/);
    }
  });

  it.each<[TranslationKey, ShortcutName, string, string]>([
    ['saveShort', 'save', 'Save (Ctrl+S)', 'Сохранить (Ctrl+S)'],
    ['newTerminalShort', 'newTerminal', 'New terminal (Ctrl+T)', 'Новый терминал (Ctrl+T)'],
    ['showSidebarShort', 'toggleSidebar', 'Show sidebar (Ctrl+B)', 'Показать боковую панель (Ctrl+B)'],
    ['hideSidebarShort', 'toggleSidebar', 'Hide sidebar (Ctrl+B)', 'Скрыть боковую панель (Ctrl+B)'],
    ['showPreviewShort', 'togglePreview', 'Show preview (Ctrl+\\)', 'Показать превью (Ctrl+\\)'],
    ['hidePreviewShort', 'togglePreview', 'Hide preview (Ctrl+\\)', 'Скрыть превью (Ctrl+\\)'],
    ['openSettings', 'settings', 'Ctrl+, — open settings', 'Ctrl+, — открыть настройки'],
    [
      'gitCommitPlaceholder',
      'commit',
      'Commit message (Ctrl+Enter to commit)',
      'Сообщение коммита (Ctrl+Enter — закоммитить)',
    ],
    [
      'chatPlaceholder',
      'sendMessage',
      'Ask Mentor… (Ctrl+Enter to send)',
      'Спросите Ментора… (Ctrl+Enter для отправки)',
    ],
    [
      'terminalInputLabel',
      'nextArea',
      'Terminal input: press F6 to move to the next area',
      'Ввод терминала: нажмите F6, чтобы перейти к следующей области',
    ],
  ])('%s names the keys of %s', async (key, name, english, russian) => {
    expect(tWithKeys(key, name)).toBe(english);
    await setLocale('ru');
    expect(tWithKeys(key, name)).toBe(russian);
  });
});
