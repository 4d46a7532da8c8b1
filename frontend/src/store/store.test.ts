import { describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { SLICE_CREATORS, useAppStore, type AppStore } from './index';
import type { ConsoleEntry, NetworkEntry, Project } from '@/shared/lib/types';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('store assembly', () => {
  it("has thirteen slices, twelve of features and the window's, whose field and action names never clash", () => {
    const api = useAppStore;
    const seen = new Map<string, number>();
    SLICE_CREATORS.forEach((createSlice, index) => {
      const slice = createSlice(api.setState, api.getState, api);
      for (const key of Object.keys(slice)) {
        expect(seen.has(key), `"${key}" of slice ${index + 1} also in slice ${seen.get(key)}`).toBe(false);
        seen.set(key, index + 1);
      }
    });
    expect(SLICE_CREATORS).toHaveLength(13);
    expect(Object.keys(useAppStore.getState()).sort()).toEqual([...seen.keys()].sort());
  });

  it('starts with the values the shell relies on before hydration', () => {
    expect(useAppStore.getState()).toMatchObject({
      projectPath: null,
      tabs: [],
      appMode: 'developer',
      previewOpen: true,
      splitRatio: 0.5,
      editorSplitRatio: 0.5,
      onboardingComplete: false,
      mentorOpen: false,
      mentorWidth: 380,
      sidebarOpen: false,
      isAuthenticated: false,
    });
  });

  it('replaces a named record whole and keeps the identity of untouched fields', () => {
    const before = useAppStore.getState();
    useAppStore.setState({ settings: { shell: '/bin/zsh' } as AppStore['settings'] });
    const after = useAppStore.getState();
    expect(after.settings).toEqual({ shell: '/bin/zsh' });
    expect(after.tabs).toBe(before.tabs);
    expect(after.recentProjects).toBe(before.recentProjects);
  });
});

describe('write-through of long-lived fields', () => {
  // [action, expected writes]
  const CASES: [string, (s: AppStore) => void, [string, string][]][] = [
    ['updateSettings', (s) => s.updateSettings({ fontSize: 14 }), [['fontSize', '14']]],
    ['setSplitRatio', (s) => s.setSplitRatio(0.35), [['splitRatio', '0.35']]],
    ['setEditorSplitRatio', (s) => s.setEditorSplitRatio(0.6), [['editorSplitRatio', '0.6']]],
    ['setOnboardingComplete', (s) => s.setOnboardingComplete(true), [['onboardingComplete', 'true']]],
    ['setPreviewOpen', (s) => s.setPreviewOpen(false), [['previewOpen', 'false']]],
    ['togglePreview', (s) => s.togglePreview(), [['previewOpen', 'false']]],
    ['toggleMentor', (s) => s.toggleMentor(), [['mentorOpen', 'true']]],
    ['setMentorWidth clamps first', (s) => s.setMentorWidth(1000), [['mentorWidth', '600']]],
    ['setMentorWidth below the range', (s) => s.setMentorWidth(100), [['mentorWidth', '280']]],
    ['setProject with no path', (s) => s.setProject(null), [['lastProjectPath', '']]],
    ['setLastLaunchConfigId', (s) => s.setLastLaunchConfigId('lc-1'), [['lastLaunchConfigId', 'lc-1']]],
    ['setLastLaunchConfigId null', (s) => s.setLastLaunchConfigId(null), [['lastLaunchConfigId', '']]],
  ];

  it.each(CASES)('%s', (_name, act, writes) => {
    act(useAppStore.getState());
    expect(fakeHost.settingWrites()).toEqual(writes);
  });

  it('setMentorWidth ignores a width that is not a number', () => {
    useAppStore.getState().setMentorWidth(Number.NaN);
    expect(useAppStore.getState().mentorWidth).toBe(380);
    expect(fakeHost.settingWrites()).toEqual([]);
  });

  it('setProject stores the path once the project row answers', async () => {
    const row: Project = {
      id: 'p1',
      name: 'app',
      path: '/home/u/app',
      created_at: 1,
      last_opened: 1,
      open_count: 1,
      default_cli: 'claude',
      settings: null,
    };
    fakeHost.on('db_get_or_create_project', () => row);
    useAppStore.getState().setProject('/home/u/app');
    expect(useAppStore.getState()).toMatchObject({ projectPath: '/home/u/app', projectName: 'app', projectId: null });
    await flush();
    expect(useAppStore.getState()).toMatchObject({ projectId: 'p1', defaultCli: 'claude' });
    expect(fakeHost.settingWrites()).toEqual([['lastProjectPath', '/home/u/app']]);
  });

  it('setProject ignores the answer for a project that is no longer open', async () => {
    let answer: (p: Project) => void = () => {};
    fakeHost.on('db_get_or_create_project', () => new Promise<Project>((resolve) => (answer = resolve)));
    useAppStore.getState().setProject('/a');
    const answerA = answer;
    fakeHost.on('db_get_or_create_project', (args) => ({ id: 'b', path: args?.path, default_cli: null }) as Project);
    useAppStore.getState().setProject('/b');
    await flush();
    answerA({ id: 'a', path: '/a', default_cli: 'codex' } as Project);
    await flush();
    expect(useAppStore.getState()).toMatchObject({ projectPath: '/b', projectId: 'b', defaultCli: null });
    expect(fakeHost.settingWrites()).toEqual([['lastProjectPath', '/b']]);
  });

  it.each([
    ['/home/u/app', 'app'],
    ['/home/u/app/', 'project'],
    ['C:\\work\\app', 'C:\\work\\app'],
  ])('a project at %s is named %s', (path, name) => {
    useAppStore.getState().setProject(path);
    expect(useAppStore.getState().projectName).toBe(name);
  });

  it('a failed write is logged with the [DB] prefix and the store keeps the value', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost.failAll = true;
    useAppStore.getState().setSplitRatio(0.3);
    await flush();
    expect(useAppStore.getState().splitRatio).toBe(0.3);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0][0]).toBe('[DB] setting:');
  });
});

describe('lists capped by their slices', () => {
  const consoleEntry = (i: number): ConsoleEntry => ({ id: `console-${i}`, level: 'log', args: [i], timestamp: i });
  const networkEntry = (i: number): NetworkEntry => ({
    id: `net-${i}`,
    method: 'GET',
    url: '/',
    status: 200,
    statusText: 'OK',
    type: 'fetch',
    startTime: i,
    duration: 1,
    responseSize: 1,
    error: null,
  });

  it('console and network keep their newest 500 entries', () => {
    const s = useAppStore.getState();
    for (let i = 0; i < 503; i++) {
      s.pushConsoleEntry(consoleEntry(i));
      s.pushNetworkEntry(networkEntry(i));
    }
    const { consoleLogs, networkEntries } = useAppStore.getState();
    expect(consoleLogs).toHaveLength(500);
    expect(consoleLogs[0].id).toBe('console-3');
    expect(consoleLogs[499].id).toBe('console-502');
    expect(networkEntries).toHaveLength(500);
    expect(networkEntries[0].id).toBe('net-3');
  });

  it('the activity log keeps its last 500 entries with running ids', () => {
    const s = useAppStore.getState();
    for (let i = 0; i < 502; i++) s.addActivity({ type: 'command', label: `cmd ${i}` });
    const log = useAppStore.getState().activityLog;
    expect(log).toHaveLength(500);
    expect(log[0].label).toBe('cmd 2');
    expect(log[499].label).toBe('cmd 501');
    const ids = log.map((e) => Number(e.id.slice(4)));
    expect(ids[499] - ids[0]).toBe(499);
    s.clearActivity();
    s.addActivity({ type: 'command', label: 'after clear' });
    // Clearing does not reset the counter.
    expect(Number(useAppStore.getState().activityLog[0].id.slice(4))).toBe(ids[499] + 1);
  });

  it('closing eleven tabs keeps the ten most recent on the reopen stack', () => {
    const s = useAppStore.getState();
    for (let i = 0; i < 11; i++) s.addTab({ id: `term-${i}`, label: `T${i}`, command: 'shell' });
    for (let i = 0; i < 11; i++) s.removeTab(`term-${i}`);
    const { closedTabs } = useAppStore.getState();
    expect(closedTabs).toHaveLength(10);
    expect(closedTabs[0]).toEqual({ label: 'T10', command: 'shell' });
    expect(s.popClosedTab()).toEqual({ label: 'T10', command: 'shell' });
    expect(useAppStore.getState().closedTabs).toHaveLength(9);
  });

  it('recent projects keep five, newest first, unique by path', () => {
    const s = useAppStore.getState();
    for (const name of ['a', 'b', 'c', 'd', 'e', 'f']) s.addRecent({ name, path: `/${name}` });
    s.addRecent({ name: 'c', path: '/c' });
    expect(useAppStore.getState().recentProjects.map((p) => p.name)).toEqual(['c', 'f', 'e', 'd', 'b']);
  });

  it('loadProjectFromDB takes the five most recently opened', async () => {
    const row = (name: string, last: number) => ({ id: name, name, path: `/${name}`, last_opened: last }) as Project;
    fakeHost.on('db_list_projects', () => [
      row('a', 1),
      row('b', 6),
      row('c', 3),
      row('d', 5),
      row('e', 2),
      row('f', 4),
    ]);
    await useAppStore.getState().loadProjectFromDB();
    expect(useAppStore.getState().recentProjects.map((p) => p.name)).toEqual(['b', 'd', 'f', 'c', 'e']);
  });
});

describe('terminal tabs', () => {
  it('closing the active middle tab activates the last tab, not a neighbour', () => {
    const s = useAppStore.getState();
    for (const id of ['t1', 't2', 't3']) s.addTab({ id, label: id });
    s.setActiveTab('t2');
    s.removeTab('t2');
    expect(useAppStore.getState().activeTab).toBe('t3');
    s.removeTab('t1');
    s.removeTab('t3');
    expect(useAppStore.getState().activeTab).toBe('');
  });

  it('removing an unknown id changes neither the list nor the reopen stack', () => {
    const s = useAppStore.getState();
    s.addTab({ id: 't1', label: 'one' });
    const { tabs, closedTabs } = useAppStore.getState();
    s.removeTab('nope');
    expect(useAppStore.getState().tabs).toBe(tabs);
    expect(useAppStore.getState().closedTabs).toBe(closedTabs);
  });
});

describe('editor tabs', () => {
  it('closing the active tab activates its right-hand neighbour, then the left, then none', () => {
    const s = useAppStore.getState();
    for (const p of ['/a.ts', '/b.ts', '/c.ts']) s.openFile(p, '');
    useAppStore.setState({ activeEditorTab: '/b.ts', openFilePath: '/b.ts' });
    expect(s.closeEditorTab('/b.ts')).toBe(true);
    expect(useAppStore.getState().activeEditorTab).toBe('/c.ts');
    expect(s.closeEditorTab('/c.ts')).toBe(true);
    expect(useAppStore.getState().activeEditorTab).toBe('/a.ts');
    expect(s.closeEditorTab('/a.ts')).toBe(true);
    expect(useAppStore.getState()).toMatchObject({ activeEditorTab: null, openFilePath: null, cursorInfo: null });
  });

  it('refuses to close a tab with unsaved changes', () => {
    const s = useAppStore.getState();
    s.openFile('/home/u/src/main.rs', 'fn main() {}');
    useAppStore.setState((st) => ({ editorTabs: st.editorTabs.map((tab) => ({ ...tab, content: 'edited' })) }));
    expect(s.closeEditorTab('/home/u/src/main.rs')).toBe(false);
    expect(useAppStore.getState().editorTabs).toHaveLength(1);
    expect(useAppStore.getState().editorTabs[0]).toMatchObject({ name: 'main.rs', language: 'rs' });
    s.markTabSaved('/home/u/src/main.rs', 'edited');
    expect(s.closeEditorTab('/home/u/src/main.rs')).toBe(true);
  });
});
