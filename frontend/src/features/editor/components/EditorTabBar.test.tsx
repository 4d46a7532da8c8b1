import { describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { TooltipProvider } from '@/components/ui/tooltip';
import { useAppStore } from '@/store';
import { editorTabKey } from '../store/editorSlice';
import { EditorTabBar } from './EditorTabBar';

function Bar({ onClose }: { onClose: (key: string) => void }) {
  const tabs = useAppStore((s) => s.editorTabs);
  const active = useAppStore((s) => s.activeEditorTab);
  return (
    <TooltipProvider>
      <EditorTabBar tabs={tabs} activeTab={active} onClose={onClose} />
    </TooltipProvider>
  );
}

describe('the tab strip with a local and a remote file of one path', () => {
  it('shows, selects and closes each by its own key, and marks the remote one once its connection is gone', async () => {
    const user = userEvent.setup();
    const config = { id: 'lab', name: 'lab', host: 'box.lan', port: 22, username: 'me', authMethod: 'key' as const };
    useAppStore.setState({
      activeConnections: [{ id: 'lab', config, status: 'connected', remoteHome: null, connectedAt: null }],
    });
    useAppStore.getState().openFile('/srv/notes.txt', 'local');
    useAppStore.getState().openFile('/srv/notes.txt', 'remote', 'lab');
    const onClose = vi.fn();
    render(<Bar onClose={onClose} />);

    const [local, remote] = screen.getAllByTestId('editor-tab');
    expect([local.dataset.path, remote.dataset.path]).toEqual(['/srv/notes.txt', '/srv/notes.txt']);
    expect(local).not.toHaveAttribute('data-connection');
    expect(remote).toHaveAttribute('title', 'lab: /srv/notes.txt');
    expect(within(local).queryByTestId('editor-tab-remote')).toBeNull();
    expect(within(remote).getByTestId('editor-tab-remote')).toHaveAttribute('aria-label', 'Remote');

    await user.click(local);
    expect(useAppStore.getState().activeEditorTab).toBe('/srv/notes.txt');
    expect(local).toHaveAttribute('aria-selected', 'true');
    expect(remote).toHaveAttribute('aria-selected', 'false');
    await user.click(within(remote).getByTestId('editor-tab-close'));
    expect(onClose).toHaveBeenCalledWith(editorTabKey('/srv/notes.txt', 'lab'));

    await act(() => useAppStore.getState().sshDisconnect('lab'));
    expect(remote).toHaveAttribute('data-detached', 'true');
    expect(within(remote).getByTestId('editor-tab-remote')).toHaveAttribute('aria-label', 'Disconnected');
    // Without a live connection the tab still names where it came from.
    useAppStore.setState({
      savedConnections: [
        {
          id: 'lab',
          name: 'lab box',
          host: 'box.lan',
          port: 22,
          username: 'me',
          authMethod: 'key',
          privateKeyPath: null,
          createdAt: 1,
          updatedAt: 1,
          lastConnected: null,
          connectCount: 0,
        },
      ],
    });
    expect(await screen.findByTitle('lab box: /srv/notes.txt')).toBe(remote);
  });
});
