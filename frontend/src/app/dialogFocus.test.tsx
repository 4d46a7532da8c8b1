// Closing a dialog gives the keyboard back to where it was when the dialog opened.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogTitle,
} from '@/components/ui/alert-dialog';
import { SettingsDialog } from '@/features/settings';
import { CommandPalette } from './palette/CommandPalette';
import type { WorkspaceActions } from './shortcuts/actions';
import { useKeyboardShortcuts } from './shortcuts/useKeyboardShortcuts';

beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => {};
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

function Page({ actions }: { actions: WorkspaceActions }) {
  useKeyboardShortcuts(actions);
  return (
    <>
      <div className="xterm">
        <textarea aria-label="terminal" className="xterm-helper-textarea" />
      </div>
      <button>elsewhere</button>
      <CommandPalette actions={actions} />
      <SettingsDialog />
    </>
  );
}

function setUp() {
  const actions: WorkspaceActions = {
    spawnTab: vi.fn(async () => {
      // A new tab takes the keyboard as it opens, once the host has answered: after the palette closed.
      await new Promise((opened) => setTimeout(opened, 0));
      screen.getByRole('button', { name: 'elsewhere' }).focus();
      return 'term-1';
    }),
    closeTab: vi.fn(),
    reopenTab: vi.fn(),
    handleOpenFolder: vi.fn(),
    closeProject: vi.fn(),
    openProject: vi.fn(),
  };
  const user = userEvent.setup();
  render(<Page actions={actions} />);
  const terminal = screen.getByRole('textbox', { name: 'terminal' });
  return { user, terminal };
}

const PALETTE_KEY = '{Control>}{Shift>}k{/Shift}{/Control}';
const gone = () => waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

describe('focus after a dialog', () => {
  it.each([
    // In a terminal the page's keys take Shift, as Linux terminal emulators do.
    ['the palette, closed with Escape', PALETTE_KEY, '{Escape}'],
    ['the palette, closed with its own key', PALETTE_KEY, '{Control>}k{/Control}'],
    ['the settings, closed with Escape', '{Control>}{Shift>}[Comma]{/Shift}{/Control}', '{Escape}'],
  ])('%s, goes back to the terminal', async (_what, open, close) => {
    const { user, terminal } = setUp();
    terminal.focus();
    await user.keyboard(open);
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(dialog).toContainElement(document.activeElement as HTMLElement));
    await user.keyboard(close);
    await gone();
    await waitFor(() => expect(terminal).toHaveFocus());
  });

  it('goes back to the terminal from the settings chosen in the palette', async () => {
    const { user, terminal } = setUp();
    terminal.focus();
    await user.keyboard(PALETTE_KEY);
    await screen.findByRole('dialog');
    await user.keyboard('Settings{Enter}');
    const settings = await screen.findByRole('dialog', { name: /settings/i });
    await waitFor(() => expect(settings).toContainElement(document.activeElement as HTMLElement));
    await user.keyboard('{Escape}');
    await gone();
    await waitFor(() => expect(terminal).toHaveFocus());
  });

  it('stays where the chosen command put it', async () => {
    const { user, terminal } = setUp();
    terminal.focus();
    await user.keyboard(PALETTE_KEY);
    await screen.findByRole('dialog');
    await user.keyboard('New terminal{Enter}');
    await gone();
    await waitFor(() => expect(screen.getByRole('button', { name: 'elsewhere' })).toHaveFocus());
  });

  it('a question asked without a trigger gives the keyboard back as it is answered', async () => {
    // Asked by the program (a file changed on disk), not by a press of a button of its own.
    function Asking() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <textarea aria-label="editor" onKeyDown={(e) => e.key === 'F2' && setOpen(true)} />
          <AlertDialog open={open} onOpenChange={setOpen}>
            <AlertDialogContent>
              <AlertDialogTitle>Reload?</AlertDialogTitle>
              <AlertDialogDescription>It changed on disk.</AlertDialogDescription>
              <AlertDialogCancel>Keep mine</AlertDialogCancel>
            </AlertDialogContent>
          </AlertDialog>
        </>
      );
    }
    const user = userEvent.setup();
    render(<Asking />);
    const editor = screen.getByRole('textbox', { name: 'editor' });
    editor.focus();
    await user.keyboard('{F2}');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Keep mine' })).toHaveFocus());
    await user.keyboard('{Enter}');
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    await waitFor(() => expect(editor).toHaveFocus());
  });
});
