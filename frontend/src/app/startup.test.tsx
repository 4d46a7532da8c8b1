import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { getLocale } from '@/shared/i18n';
import { PageRoot } from './PageRoot';
import { runStartupSequence, LEGACY_PROJECT_PATH_KEY } from './startup';

function withSettings(settings: Record<string, string>) {
  fakeHost.on('db_get_setting', (args) => settings[String(args?.key)] ?? null);
  fakeHost.on('db_get_all_settings', () => settings);
}

async function runSequence() {
  const openProject = vi.fn();
  const onDefaultShell = vi.fn();
  await runStartupSequence({ openProject, onDefaultShell });
  return { openProject, onDefaultShell };
}

describe('start-up with a back end that fails every call', () => {
  it('still shows "main" and closes "splash", with every default in place', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    fakeHost.failAll = true;
    localStorage.setItem(LEGACY_PROJECT_PATH_KEY, '/home/u/old');
    render(<PageRoot />);

    await waitFor(() => expect(fakeHost.callsTo('plugin:window|close')).toHaveLength(1));
    expect(fakeHost.callsTo('plugin:window|show')[0].args).toEqual({ label: 'main' });
    expect(fakeHost.callsTo('plugin:window|close')[0].args).toEqual({ label: 'splash' });
    expect(screen.getByTestId('workspace-area')).toBeInTheDocument();

    const state = useAppStore.getState();
    expect(state).toMatchObject({
      splitRatio: 0.5,
      editorSplitRatio: 0.5,
      onboardingComplete: false,
      recentProjects: [],
      isAuthenticated: false,
      mentorOpen: false,
      mentorWidth: 380,
    });
    expect(getLocale()).toBe('en');
    // The database failed, so the operating system is not asked for the language.
    expect(fakeHost.callsTo('get_os_locale')).toHaveLength(0);
  });

  it('opens the local-storage project when the setting cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost.failAll = true;
    localStorage.setItem(LEGACY_PROJECT_PATH_KEY, '/home/u/old');
    const { openProject } = await runSequence();
    expect(openProject).toHaveBeenCalledWith('/home/u/old');
  });
});

describe('start-up order and results', () => {
  it('detects tools and shell without waiting and shows the window only after the last project began opening', async () => {
    withSettings({ lastProjectPath: '/home/u/app' });
    fakeHost.on('detect_cli_tools', () => [
      { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '1', installed: true },
    ]);
    fakeHost.on('detect_default_shell', () => '/bin/bash');
    const { openProject, onDefaultShell } = await runSequence();
    expect(openProject).toHaveBeenCalledWith('/home/u/app');
    expect(onDefaultShell).toHaveBeenCalledWith('/bin/bash');
    expect(useAppStore.getState().cliTools).toHaveLength(1);
    const order = fakeHost.calls.map((c) => (c.cmd === 'db_get_setting' ? `${c.cmd}:${c.args?.key}` : c.cmd));
    expect(order.slice(0, 2)).toEqual(['detect_cli_tools', 'detect_default_shell']);
    expect(order.indexOf('db_get_all_settings')).toBeLessThan(order.indexOf('db_list_projects'));
    // The single settings live in the settings' one answer: none is read on its own.
    expect(order.filter((cmd) => cmd.startsWith('db_get_setting'))).toEqual([]);
    // Window calls come from App after the sequence, never from inside it.
    expect(order.some((cmd) => cmd.startsWith('plugin:window'))).toBe(false);
  });

  it("sends its first reads at once, then takes the answers in the steps' order", async () => {
    const settings: Record<string, string> = {
      splitRatio: '0.3',
      locale: '"ru"',
      mentorOpen: 'true',
      mentorWidth: '420',
      lastProjectPath: '/home/u/app',
    };
    // Every answer waits until the test lets them all go, the last asked first.
    const held: (() => void)[] = [];
    const heldAnswer = (value: unknown) => new Promise((resolve) => held.push(() => resolve(value)));
    fakeHost.on('db_get_all_settings', () => heldAnswer(settings));
    fakeHost.on('db_list_projects', () => heldAnswer([{ name: 'app', path: '/home/u/app', last_opened: 2 }]));
    fakeHost.on('db_get_setting', (args) => heldAnswer(settings[String(args?.key)] ?? null));
    const openProject = vi.fn();
    const done = runStartupSequence({ openProject, onDefaultShell: vi.fn() });
    await new Promise((resolve) => setTimeout(resolve, 0));

    // Only the sequence's own calls: an earlier test's page may still be checking for updates.
    const order = () =>
      fakeHost.calls
        .filter((c) => !c.cmd.startsWith('plugin:'))
        .map((c) => (c.cmd === 'db_get_setting' ? `${c.cmd}:${c.args?.key}` : c.cmd));
    expect(order()).toEqual(['detect_cli_tools', 'detect_default_shell', 'db_get_all_settings', 'db_list_projects']);
    expect(openProject).not.toHaveBeenCalled();

    while (held.length > 0) {
      held
        .splice(0)
        .reverse()
        .forEach((answer) => answer());
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await done;
    // Nothing waited for a read sent after the first answers: with a stored locale, no call at all.
    expect(order()).toHaveLength(4);
    expect(openProject).toHaveBeenCalledWith('/home/u/app');
    expect(getLocale()).toBe('ru');
    expect(useAppStore.getState()).toMatchObject({
      splitRatio: 0.3,
      recentProjects: [{ name: 'app', path: '/home/u/app' }],
      mentorOpen: true,
      mentorWidth: 420,
    });
  });

  it.each([
    ['a stored "ru" wins over an English system', { locale: '"ru"' }, 'en-US', 'ru', false],
    ['a stored "de" is ignored and the system is not asked', { locale: '"de"' }, 'ru-RU', 'en', false],
    ['a stored text that is not JSON changes nothing', { locale: 'ru' }, 'ru-RU', 'en', false],
    ['no stored locale asks the system', {}, 'ru-RU', 'ru', true],
    ['an empty stored locale asks the system', { locale: '' }, 'ru_RU.UTF-8', 'ru', true],
    ['a system in German gives English', {}, 'de-DE', 'en', true],
  ])('%s', async (_name, settings, osLanguage, expected, asked) => {
    withSettings(settings);
    fakeHost.on('get_os_locale', () => osLanguage);
    await runSequence();
    expect(getLocale()).toBe(expected);
    expect(fakeHost.callsTo('get_os_locale')).toHaveLength(asked ? 1 : 0);
  });

  it.each([
    ['width 1000 is limited to 600', { mentorWidth: '1000' }, { mentorOpen: false, mentorWidth: 600 }],
    ['width 100 is raised to 280', { mentorWidth: '100' }, { mentorOpen: false, mentorWidth: 280 }],
    ['a width that is no number keeps 380', { mentorWidth: 'wide' }, { mentorOpen: false, mentorWidth: 380 }],
    ['an empty width keeps 380', { mentorWidth: '' }, { mentorOpen: false, mentorWidth: 380 }],
    ['open "true" opens the panel', { mentorOpen: 'true', mentorWidth: '420' }, { mentorOpen: true, mentorWidth: 420 }],
    ['open "yes" leaves it closed', { mentorOpen: 'yes' }, { mentorOpen: false, mentorWidth: 380 }],
    ['open "false" leaves it closed', { mentorOpen: 'false' }, { mentorOpen: false, mentorWidth: 380 }],
  ])('mentor panel: %s', async (_name, settings, expected) => {
    withSettings(settings);
    await runSequence();
    expect(useAppStore.getState()).toMatchObject(expected);
  });

  it.each([
    ['the stored path', { lastProjectPath: '/a' }, '/b', '/a'],
    ['the local-storage path when the setting is empty', { lastProjectPath: '' }, '/b', '/b'],
    ['nothing when neither holds a path', {}, null, null],
  ])('last project: %s', async (_name, settings, legacy, expected) => {
    withSettings(settings);
    if (legacy) localStorage.setItem(LEGACY_PROJECT_PATH_KEY, legacy);
    const { openProject } = await runSequence();
    if (expected) expect(openProject).toHaveBeenCalledWith(expected);
    else expect(openProject).not.toHaveBeenCalled();
  });

  it('closes the splash only when the shell lists it', async () => {
    fakeHost.on('plugin:window|get_all_windows', () => ['main']);
    vi.spyOn(console, 'info').mockImplementation(() => {});
    render(<PageRoot />);
    await waitFor(() => expect(fakeHost.callsTo('plugin:window|show')).toHaveLength(1));
    await waitFor(() => expect(fakeHost.callsTo('plugin:window|get_all_windows')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fakeHost.callsTo('plugin:window|close')).toHaveLength(0);
  });
});
