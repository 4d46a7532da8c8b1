import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from '@/components/ui/sonner';
import { useAppStore } from '@/store';
import { initialsOf, ModeSwitcher, ProfileButton } from '@/features/academy';
import { LearningScreen } from '@/features/academy/lazy';

describe('initials', () => {
  it.each([
    ['alpha beta gamma', 'a@x', 'AB'],
    ['  ann   lee ', 'a@x', 'AL'],
    ['ümit', 'a@x', 'Ü'],
    [null, 'xeno@example.com', 'X'],
    ['', 'xeno@example.com', 'X'],
    ['   ', '', '?'],
    [undefined, undefined, '?'],
  ])('%j with %j gives %j', (name, email, expected) => {
    expect(initialsOf(name, email)).toBe(expected);
  });
});

describe('mode switcher', () => {
  it('shows the six modes in order and switches without touching the project or tabs', async () => {
    const user = userEvent.setup();
    const tabs = [{ id: 'term-0', label: 'zsh' }] as never;
    useAppStore.setState({ projectPath: '/p', tabs });
    render(<ModeSwitcher />);
    const buttons = screen.getAllByRole('tab');
    expect(buttons.map((b) => b.textContent)).toEqual([
      'Coding',
      'Home',
      'Projects',
      'Progress',
      'Feed',
      'Leaderboard',
    ]);
    expect(screen.getByRole('tab', { name: 'Coding' })).toHaveAttribute('aria-selected', 'true');

    await user.click(screen.getByRole('tab', { name: 'Feed' }));
    expect(useAppStore.getState().appMode).toBe('feed');
    expect(screen.getByRole('tab', { name: 'Feed' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'Coding' })).toHaveAttribute('aria-selected', 'false');
    await user.click(screen.getByRole('tab', { name: 'Coding' }));
    expect(useAppStore.getState()).toMatchObject({ appMode: 'developer', projectPath: '/p' });
    expect(useAppStore.getState().tabs).toBe(tabs);
  });

  it('a build without the hosted service says so on the learning screens', () => {
    render(<LearningScreen mode="feed" />);
    expect(screen.getByTestId('learning-feed')).toHaveTextContent('Sign-in is not configured in this build');
  });
});

describe('profile button signed out', () => {
  it('offers the sign-in with GitHub', async () => {
    const user = userEvent.setup();
    render(<ProfileButton />);
    expect(screen.getByTestId('profile-button')).toHaveTextContent('Sign In');
    await user.click(screen.getByTestId('profile-button'));
    expect(await screen.findByRole('menuitem', { name: 'Sign In' })).toBeInTheDocument();
    expect(screen.queryByText('Signed in as')).toBeNull();
  });

  it('in a build without the hosted service, Sign In says so instead of doing nothing', async () => {
    const user = userEvent.setup();
    render(
      <>
        <ProfileButton />
        <Toaster />
      </>,
    );
    await user.click(screen.getByTestId('profile-button'));
    await user.click(await screen.findByRole('menuitem', { name: 'Sign In' }));
    expect(await screen.findByText('Sign-in is not configured in this build')).toBeInTheDocument();
    expect(useAppStore.getState()).toMatchObject({ authLoading: false, isAuthenticated: false });
  });
});
