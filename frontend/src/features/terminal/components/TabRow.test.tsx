import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { TabRow, type TabRowProps } from './TabRow';

function renderRow(onRename = vi.fn()) {
  const noop = () => {};
  const props: TabRowProps = {
    tab: { id: 'term-0', label: 'Build server', command: 'shell' },
    index: 0,
    active: true,
    exited: false,
    notified: false,
    dropTarget: false,
    canCloseOthers: false,
    canCloseToRight: false,
    canReopen: false,
    onActivate: noop,
    onRename,
    onClose: noop,
    onCloseOthers: noop,
    onCloseToRight: noop,
    onReopen: noop,
    onNewTerminal: noop,
    onDragStart: noop,
    onDragOverRow: noop,
    onDropOn: noop,
    onDragEnd: noop,
  };
  render(<TabRow {...props} />);
  return onRename;
}

/** Starts a rename the way `how` says; resolves to the name field once it has the focus. */
async function startRename(user: ReturnType<typeof userEvent.setup>, how: 'menu' | 'double-click') {
  const row = screen.getByTestId('terminal-row');
  if (how === 'menu') {
    await user.pointer({ keys: '[MouseRight]', target: row });
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }));
  } else {
    await user.dblClick(row);
  }
  const field = await screen.findByTestId<HTMLInputElement>('terminal-rename');
  await waitFor(() => expect(document.activeElement).toBe(field));
  // The menu hands the focus back as it closes; the field must keep it after that.
  await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  expect(document.activeElement).toBe(field);
  expect([field.selectionStart, field.selectionEnd]).toEqual([0, 'Build server'.length]);
  return field;
}

describe('renaming a terminal tab', () => {
  it.each(['menu', 'double-click'] as const)('from the %s: typing replaces the name, Enter keeps it', async (how) => {
    const user = userEvent.setup();
    const onRename = renderRow();
    await startRename(user, how);
    await user.keyboard('api{Enter}');
    expect(onRename.mock.calls).toEqual([['api']]);
    expect(screen.queryByTestId('terminal-rename')).toBeNull();
  });

  it.each(['menu', 'double-click'] as const)('from the %s: Escape cancels', async (how) => {
    const user = userEvent.setup();
    const onRename = renderRow();
    await startRename(user, how);
    await user.keyboard('api{Escape}');
    expect(onRename).not.toHaveBeenCalled();
    expect(screen.getByTestId('terminal-tab').textContent).toBe('Build server');
  });
});
