import { describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import type { CliTool } from '@/shared/lib/types';
import { OnboardingWizard, type OnboardingWizardProps } from './OnboardingWizard';

const TOOLS: CliTool[] = [
  { bin: 'codex', name: 'Codex CLI', provider: 'openai', version: '', installed: false },
  { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '2.1.0', installed: true },
  { bin: 'mystery', name: 'Mystery', provider: 'x', version: '', installed: false },
];

function wizard(props: Partial<OnboardingWizardProps> = {}) {
  const all: OnboardingWizardProps = {
    cliTools: TOOLS,
    defaultShell: '/bin/bash',
    recentProjects: [],
    onComplete: vi.fn(),
    onOpenFolder: vi.fn(async () => null),
    ...props,
  };
  const view = render(<OnboardingWizard {...all} />);
  return { ...all, view };
}

const step = () => screen.getByTestId('onboarding-step');

describe('the onboarding wizard', () => {
  it('walks the three steps, sliding forward from the right and back from the left', async () => {
    wizard();
    const user = userEvent.setup();
    expect(step()).toHaveTextContent('Welcome to Moriv');
    expect(step()).toHaveTextContent('AI Workspace for developers');
    expect(step().style.animation).toContain('step-slide-left');
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    expect(step()).toHaveAttribute('data-step', '1');
    expect(step()).toHaveTextContent('Your AI Tools');
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    expect(step()).toHaveTextContent('Open a Project');
    expect(screen.getAllByTestId('onboarding-dot').map((d) => d.dataset.current)).toEqual(['false', 'false', 'true']);
    await user.click(screen.getByRole('button', { name: /Back/ }));
    expect(step()).toHaveAttribute('data-direction', 'left');
    expect(step().style.animation).toContain('step-slide-right');
    await user.click(screen.getByRole('button', { name: /Back/ }));
    expect(step()).toHaveAttribute('data-step', '0');
  });

  it('lists installed tools first and opens a known install page through the shell', async () => {
    const { view } = wizard({ cliTools: [] });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    expect(screen.getByTestId('onboarding-no-tools')).toHaveTextContent('No AI CLI tools found');
    expect(screen.getByTestId('onboarding-no-tools')).toHaveTextContent(
      'Install at least one AI CLI tool to get started',
    );
    expect(screen.getByTestId('onboarding-shell')).toHaveTextContent('/bin/bash');

    // Detection answers while the step is shown.
    view.rerender(
      <OnboardingWizard
        cliTools={TOOLS}
        defaultShell="/bin/zsh"
        recentProjects={[]}
        onComplete={() => {}}
        onOpenFolder={async () => null}
      />,
    );
    const rows = screen.getAllByTestId('onboarding-tool');
    expect(rows.map((r) => [r.textContent, r.dataset.installed])).toEqual([
      ['Claude Code2.1.0', 'true'],
      ['Codex CLIInstall', 'false'],
      ['Mystery', 'false'],
    ]);
    await user.click(within(rows[1]).getByRole('button', { name: 'Install' }));
    expect(fakeHost.callsTo('plugin:shell|open').map((c) => c.args)).toEqual([
      { path: 'https://github.com/openai/codex#installing-and-running-codex-cli' },
    ]);
  });

  it('needs a chosen path for "Get Started"; a cancelled picker keeps the recent choice', async () => {
    let answer: string | null = null;
    const { onComplete, onOpenFolder } = wizard({
      recentProjects: [
        { name: 'app', path: '/home/u/app' },
        { name: 'site', path: '/srv/site' },
      ],
      onOpenFolder: vi.fn(async () => answer),
    });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    const start = screen.getByRole('button', { name: /Get Started/ });
    expect(start).toBeDisabled();
    await user.click(start);
    expect(onComplete).not.toHaveBeenCalled();

    const recent = screen.getAllByTestId('onboarding-recent');
    expect(recent[1]).toHaveTextContent('/srv/');
    await user.click(recent[1]);
    expect(recent[1]).toHaveAttribute('aria-pressed', 'true');
    await user.click(screen.getByTestId('onboarding-choose-folder'));
    expect(onOpenFolder).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('onboarding-selected')).toHaveTextContent('/srv/site');

    answer = '/home/u/picked';
    await user.click(screen.getByTestId('onboarding-choose-folder'));
    expect(screen.getByTestId('onboarding-selected')).toHaveTextContent('/home/u/picked');
    expect(start).toBeEnabled();
    await user.click(start);
    expect(onComplete).toHaveBeenCalledWith('/home/u/picked');
  });

  it('moves nothing when the user asks for reduced motion', () => {
    const original = window.matchMedia;
    window.matchMedia = ((query: string) => ({
      matches: query === '(prefers-reduced-motion: reduce)',
      addEventListener: () => {},
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    try {
      wizard();
      expect(step().style.animation).toBe('');
      expect(document.querySelector('[class*="anim-"], .animate-float')).toBeNull();
    } finally {
      window.matchMedia = original;
    }
  });
});
