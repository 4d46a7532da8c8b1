import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { CLOSE_REQUESTED_EVENT } from '@/shared/lib/window';
import { QuitGuard } from './QuitGuard';

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

function typeInto(path: string, text: string) {
  const { openFile, updateTabContent } = useAppStore.getState();
  openFile(path, 'old');
  const key = useAppStore.getState().editorTabs.find((t) => t.path === path)!.key;
  updateTabContent(key, text);
}

const destroyed = () => fakeHost.callsTo('plugin:window|destroy').map((c) => c.args);
const writes = () => fakeHost.callsTo('write_file').map((c) => [c.args?.path, c.args?.content]);

async function requestClose() {
  await act(async () => {
    fakeHost.emit(CLOSE_REQUESTED_EVENT, null);
    await settle();
  });
}

describe('closing the main window or quitting', () => {
  it('quits at once when no tab holds unsaved changes', async () => {
    useAppStore.getState().openFile('/p/clean.ts', 'same');
    render(<QuitGuard />);
    await waitFor(() => expect(fakeHost.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1));
    await requestClose();
    expect(screen.queryByTestId('unsaved-dialog')).toBeNull();
    expect(destroyed()).toEqual([{ label: 'main' }]);
  });

  it.each([
    [
      'Save & close',
      [
        ['/p/a.ts', 'typed a'],
        ['/p/b.ts', 'typed b'],
      ],
      true,
      0,
    ],
    ['Discard', [], true, 2],
    ['Cancel', [], false, 2],
  ] as const)('asks once for every dirty tab; %s', async (button, written, quits, dirtyAfter) => {
    const user = userEvent.setup();
    typeInto('/p/a.ts', 'typed a');
    typeInto('/p/b.ts', 'typed b');
    render(<QuitGuard />);
    await waitFor(() => expect(fakeHost.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1));
    await requestClose();
    // A second press of the close button while the question is open asks nothing more.
    await requestClose();

    const dialog = await screen.findByTestId('unsaved-dialog');
    expect(within(dialog).getByText('Unsaved changes')).toBeInTheDocument();
    expect(within(dialog).getByText('a.ts, b.ts')).toBeInTheDocument();
    expect(destroyed()).toEqual([]);
    await user.click(within(dialog).getByRole('button', { name: button }));
    await act(settle);

    expect(writes()).toEqual(written);
    expect(destroyed()).toEqual(quits ? [{ label: 'main' }] : []);
    expect(useAppStore.getState().editorTabs.filter((t) => t.content !== t.savedContent)).toHaveLength(dirtyAfter);
    expect(screen.queryByTestId('unsaved-dialog')).toBeNull();
  });

  it('stays open when one save fails, with the other file saved and the failure shown', async () => {
    const user = userEvent.setup();
    fakeHost.on('write_file', (args) => {
      if (args?.path === '/p/a.ts') throw 'Permission denied';
      return null;
    });
    typeInto('/p/a.ts', 'typed a');
    typeInto('/p/b.ts', 'typed b');
    render(
      <>
        <QuitGuard />
        <Toaster />
      </>,
    );
    await waitFor(() => expect(fakeHost.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1));
    await requestClose();
    await user.click(within(await screen.findByTestId('unsaved-dialog')).getByRole('button', { name: 'Save & close' }));
    await act(settle);

    expect(writes()).toEqual([
      ['/p/a.ts', 'typed a'],
      ['/p/b.ts', 'typed b'],
    ]);
    expect(destroyed()).toEqual([]);
    const tabs = useAppStore.getState().editorTabs;
    expect(tabs.find((t) => t.path === '/p/a.ts')!.content).toBe('typed a');
    expect(tabs.filter((t) => t.content !== t.savedContent).map((t) => t.path)).toEqual(['/p/a.ts']);
    expect(await screen.findByText(/Failed to save file: .*Permission denied/)).toBeInTheDocument();

    // Asked again, the question names only the file still unsaved.
    await requestClose();
    expect(within(await screen.findByTestId('unsaved-dialog')).getByText('a.ts')).toBeInTheDocument();
  });

  // Keys still on their way from the editor reach the question once it opens: its first focus is
  // the one answer that loses nothing.
  it.each(['[Space]', '[Enter]'])(
    'opens with the focus on Cancel, so %s typed ahead keeps the app and the edits',
    async (key) => {
      const user = userEvent.setup();
      typeInto('/p/a.ts', 'typed a');
      render(<QuitGuard />);
      await waitFor(() => expect(fakeHost.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1));
      await requestClose();
      const dialog = await screen.findByTestId('unsaved-dialog');
      await waitFor(() => expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveFocus());
      await user.keyboard(key);
      await act(settle);

      expect(destroyed()).toEqual([]);
      expect(useAppStore.getState().editorTabs.find((t) => t.path === '/p/a.ts')!.content).toBe('typed a');
      expect(useAppStore.getState().editorTabs.filter((t) => t.content !== t.savedContent)).toHaveLength(1);
    },
  );
});
