import { describe, expect, it } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from './index';

describe("the window's own state", () => {
  it('setUpdateAvailable clears a dismissed notification', () => {
    const s = useAppStore.getState();
    s.setToastDismissed(true);
    s.setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null });
    expect(useAppStore.getState().toastDismissed).toBe(false);
  });

  it('writes only the split ratios to the settings table; the palette, file search and download stay in the page', () => {
    const s = useAppStore.getState();
    s.toggleCommandPalette();
    s.setFileSearchOpen(true);
    s.setDownloading(true);
    s.setDownloadProgress(40);
    s.setSplitRatio(0.3);
    s.setEditorSplitRatio(0.7);
    expect(useAppStore.getState()).toMatchObject({
      commandPaletteOpen: true,
      fileSearchOpen: true,
      downloading: true,
      downloadProgress: 40,
    });
    expect(fakeHost.settingWrites()).toEqual([
      ['splitRatio', '0.3'],
      ['editorSplitRatio', '0.7'],
    ]);
  });
});
