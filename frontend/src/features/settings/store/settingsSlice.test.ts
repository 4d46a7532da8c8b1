import { describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { DEFAULT_SETTINGS } from '@/shared/lib/types';

async function loadWith(stored: Record<string, string>) {
  fakeHost.on('db_get_all_settings', () => stored);
  await useAppStore.getState().loadSettingsFromDB();
  return useAppStore.getState();
}

describe('loadSettingsFromDB', () => {
  it.each([
    ['a JSON shell path', { shell: '"/bin/zsh"' }, { shell: '/bin/zsh' }],
    ['a bare shell path', { shell: '/bin/bash' }, { shell: '/bin/bash' }],
    ['an empty shell keeps the default', { shell: '""' }, { shell: '' }],
    ['font size 14', { fontSize: '14' }, { fontSize: 14 }],
    ['font size 0 keeps the default', { fontSize: '0' }, { fontSize: 13 }],
    ['a font size that is no number keeps the default', { fontSize: '"big"' }, { fontSize: 13 }],
    ['an endless font size keeps the default', { fontSize: '1e999' }, { fontSize: 13 }],
    ['a font family', { fontFamily: '"Fira Code"' }, { fontFamily: 'Fira Code' }],
    ['locale ru', { locale: '"ru"' }, { locale: 'ru' }],
    ['locale de is skipped', { locale: '"de"' }, { locale: 'en' }],
    ['autoOpenPreview "false" turns it off', { autoOpenPreview: 'false' }, { autoOpenPreview: false }],
    ['autoOpenPreview "no" leaves it on', { autoOpenPreview: 'no' }, { autoOpenPreview: true }],
    ['word wrap "true"', { wordWrap: 'true' }, { wordWrap: true }],
    ['line numbers "0" turns them off', { showLineNumbers: '0' }, { showLineNumbers: false }],
    ['tab size 4', { tabSize: '4' }, { tabSize: 4 }],
  ])('%s', async (_name, stored, expected) => {
    const state = await loadWith(stored);
    expect(state.settings).toEqual({ ...DEFAULT_SETTINGS, ...expected });
  });

  it.each([
    [
      'ratios restore unlimited',
      { splitRatio: '0.1', editorSplitRatio: '0.75' },
      { splitRatio: 0.1, editorSplitRatio: 0.75 },
    ],
    [
      'a ratio that is not a number keeps 0.5',
      { splitRatio: 'wide', editorSplitRatio: '"x"' },
      { splitRatio: 0.5, editorSplitRatio: 0.5 },
    ],
    ['onboarding "true" completes it', { onboardingComplete: 'true' }, { onboardingComplete: true }],
    ['onboarding "false" leaves the wizard pending', { onboardingComplete: 'false' }, { onboardingComplete: false }],
    ['previewOpen "false" closes the preview', { previewOpen: 'false' }, { previewOpen: false }],
    ['previewOpen "yes" closes it too', { previewOpen: 'yes' }, { previewOpen: false }],
    ['no previewOpen key keeps it open', {}, { previewOpen: true }],
  ])('%s', async (_name, stored, expected) => {
    const state = await loadWith(stored);
    expect(state).toMatchObject(expected);
  });

  it('leaves every default in place when the database fails, and does not reject', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost.failAll = true;
    await expect(useAppStore.getState().loadSettingsFromDB()).resolves.toBeUndefined();
    const state = useAppStore.getState();
    expect(state.settings).toBe(DEFAULT_SETTINGS);
    expect(state).toMatchObject({
      splitRatio: 0.5,
      editorSplitRatio: 0.5,
      onboardingComplete: false,
      previewOpen: true,
    });
  });
});

describe('updateSettings', () => {
  it('merges the patch, takes it at once and writes one JSON text per field', () => {
    useAppStore.getState().updateSettings({ shell: '/bin/zsh', fontSize: 14, wordWrap: true });
    expect(useAppStore.getState().settings).toEqual({
      ...DEFAULT_SETTINGS,
      shell: '/bin/zsh',
      fontSize: 14,
      wordWrap: true,
    });
    expect(fakeHost.settingWrites()).toEqual([
      ['shell', '"/bin/zsh"'],
      ['fontSize', '14'],
      ['wordWrap', 'true'],
    ]);
  });

  it('treats a field given as undefined as absent: no write, no cleared value', () => {
    useAppStore.getState().updateSettings({ fontSize: undefined, tabSize: 4 });
    expect(useAppStore.getState().settings).toEqual({ ...DEFAULT_SETTINGS, tabSize: 4 });
    expect(fakeHost.settingWrites()).toEqual([['tabSize', '4']]);
  });

  it('keeps the new value when the write fails', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost.failAll = true;
    useAppStore.getState().updateSettings({ tabSize: 4 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(useAppStore.getState().settings.tabSize).toBe(4);
    expect(consoleError.mock.calls[0][0]).toBe('[DB] setting:');
  });
});

describe('round trip through the settings table', () => {
  it('every preference written by updateSettings reads back the same at the next start', async () => {
    const chosen = {
      shell: '/usr/bin/fish "beta"',
      fontSize: 15,
      fontFamily: 'Fira Code',
      locale: 'ru' as const,
      autoOpenPreview: false,
      wordWrap: true,
      showLineNumbers: false,
      tabSize: 4,
    };
    useAppStore.getState().updateSettings(chosen);
    useAppStore.getState().setSplitRatio(0.35);
    useAppStore.getState().setEditorSplitRatio(0.65);
    useAppStore.getState().setOnboardingComplete(true);
    useAppStore.getState().setPreviewOpen(false);
    const table = Object.fromEntries(fakeHost.settingWrites());

    useAppStore.setState(useAppStore.getInitialState(), true);
    const state = await loadWith(table);
    expect(state.settings).toEqual(chosen);
    expect(state).toMatchObject({
      splitRatio: 0.35,
      editorSplitRatio: 0.65,
      onboardingComplete: true,
      previewOpen: false,
    });
  });
});
