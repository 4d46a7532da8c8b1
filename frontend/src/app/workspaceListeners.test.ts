import { describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { registerWorkspaceListeners } from './workspaceListeners';

const settle = () => new Promise((r) => setTimeout(r, 0));
const EVENTS = [
  'fs-changed',
  'port-detected',
  'preview://server-ready',
  'preview://server-exit',
  'preview://console',
  'preview://network',
  'menu://settings',
  'menu://check-updates',
];

async function withListeners() {
  const hooks = { onCheckUpdates: vi.fn(), onOpenUpdateDialog: vi.fn() };
  const remove = registerWorkspaceListeners(hooks);
  await settle();
  return { hooks, remove };
}

describe('page-wide listeners', () => {
  it('subscribe once each and are all removed again', async () => {
    const { remove } = await withListeners();
    for (const event of EVENTS) expect(fakeHost.listenerCount(event), event).toBe(1);
    remove();
    await settle();
    for (const event of EVENTS) expect(fakeHost.listenerCount(event), event).toBe(0);
  });

  it('a detected port opens the preview at an address built from the port, never from printed text', async () => {
    const success = vi.spyOn(toast, 'success');
    useAppStore.setState({ previewOpen: false });
    await withListeners();
    fakeHost.emit('port-detected', { id: 'term-0', port: 5173, url: 'http://evil.example:5173/\u001b[0m' });
    expect(useAppStore.getState().previewUrl).toBe('http://localhost:5173');
    expect(useAppStore.getState().previewOpen).toBe(true);
    expect(success).toHaveBeenCalledWith('Dev server detected', { description: 'localhost:5173' });
  });

  it('with autoOpenPreview off the address is set but the panel stays closed', async () => {
    useAppStore.setState((s) => ({ previewOpen: false, settings: { ...s.settings, autoOpenPreview: false } }));
    await withListeners();
    fakeHost.emit('port-detected', { id: 'term-0', port: 3000, url: 'http://localhost:3000' });
    expect(useAppStore.getState()).toMatchObject({ previewUrl: 'http://localhost:3000', previewOpen: false });
  });

  it('console and network entries get running ids; an unknown level becomes "log"', async () => {
    await withListeners();
    fakeHost.emit('preview://console', { level: 'trace', args: ['a'], timestamp: 5 });
    fakeHost.emit('preview://console', { level: 'warn', args: ['b'], timestamp: 6, stack: 's' });
    fakeHost.emit('preview://network', {
      method: 'GET',
      url: '/x',
      status: 200,
      statusText: 'OK',
      reqType: 'fetch',
      startTime: 1,
      duration: 2,
      responseSize: 3,
      error: null,
    });
    const { consoleLogs, networkEntries } = useAppStore.getState();
    expect(consoleLogs.map((e) => e.level)).toEqual(['log', 'warn']);
    expect(consoleLogs[0].id).toMatch(/^console-\d+-0$/);
    expect(consoleLogs[1].id).toMatch(/^console-\d+-1$/);
    expect(networkEntries[0]).toMatchObject({ type: 'fetch', method: 'GET', status: 200 });
    expect(networkEntries[0].id).toMatch(/^net-\d+-0$/);
  });

  it('menu events open settings and the update dialog', async () => {
    const { hooks } = await withListeners();
    fakeHost.emit('menu://settings', null);
    expect(useAppStore.getState().settingsOpen).toBe(true);
    fakeHost.emit('menu://check-updates', null);
    window.dispatchEvent(new Event('moriv:open-update-dialog'));
    expect(hooks.onCheckUpdates).toHaveBeenCalledTimes(1);
    expect(hooks.onOpenUpdateDialog).toHaveBeenCalledTimes(1);
  });
});
