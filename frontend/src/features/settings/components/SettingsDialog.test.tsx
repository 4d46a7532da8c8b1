import { describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { SettingsDialog } from './SettingsDialog';

function openDialog() {
  useAppStore.getState().setSettingsOpen(true);
  return render(<SettingsDialog />);
}

describe('SettingsDialog', () => {
  it('writes the chosen font size, shell and editor flags through to the settings table', async () => {
    const user = userEvent.setup();
    openDialog();
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Default ($SHELL)' })).toHaveAttribute('aria-pressed', 'true');

    await user.click(screen.getByRole('button', { name: '14' }));
    await user.click(screen.getByRole('button', { name: 'Zsh' }));
    const wordWrapRow = screen.getByText('Word wrap').parentElement!;
    await user.click(wordWrapRow.querySelector('button')!);

    expect(fakeHost.settingWrites()).toEqual([
      ['fontSize', '14'],
      ['shell', '"/bin/zsh"'],
      ['wordWrap', 'true'],
    ]);
    expect(useAppStore.getState().settings).toMatchObject({ fontSize: 14, shell: '/bin/zsh', wordWrap: true });
    expect(screen.getByRole('button', { name: '14' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'Zsh' })).toHaveAttribute('aria-pressed', 'true');
    expect(wordWrapRow.querySelector('button')).toHaveTextContent('On');
  });

  it('lists detected tools only when there are some, and closes on Escape', async () => {
    const user = userEvent.setup();
    openDialog();
    expect(screen.queryByText('AI tools')).toBeNull();
    useAppStore.getState().setCliTools([
      { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '2.1.0', installed: true },
      { bin: 'gemini', name: 'Gemini CLI', provider: 'google', version: '', installed: false },
    ]);
    expect(await screen.findByText('AI tools')).toBeInTheDocument();
    expect(screen.getByText('2.1.0')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Install' }));
    expect(fakeHost.callsTo('plugin:shell|open')).toHaveLength(1);
    expect(String(fakeHost.callsTo('plugin:shell|open')[0].args?.path)).toMatch(/^https:\/\//);

    expect(screen.getByText('Moriv v0.5.7')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(useAppStore.getState().settingsOpen).toBe(false));
  });

  it('offers an install page only for an assistant that has one, whatever its command word', async () => {
    openDialog();
    useAppStore.getState().setCliTools([
      { bin: 'mystery', name: 'Mystery', provider: 'x', version: '', installed: false },
      { bin: 'constructor', name: 'Odd', provider: 'toString', version: '', installed: false },
      { bin: 'codex', name: 'Codex CLI', provider: 'openai', version: '', installed: false },
    ]);
    const rows = (await screen.findAllByRole('listitem')).map((row) => [row.textContent, row.querySelector('button')]);
    expect(rows.map(([text]) => text)).toEqual(['Mystery', 'Odd', 'Codex CLIInstall']);
    expect(rows.filter(([, button]) => button !== null)).toHaveLength(1);
  });
});
