import { beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import type { CliTool, FileEntry, LaunchConfig, NewSession, Project, TerminalSession } from '@/shared/lib/types';
import {
  closeProject,
  closeTab,
  openProject,
  planRestore,
  reopenTab,
  SEEDED_LAUNCH_CONFIG,
  setUnsavedDecider,
  spawnTab,
  workspaceOperations,
} from './projectWorkflow';
import { registerWorkspaceListeners } from './workspaceListeners';
import { startFailureOf } from '@/features/terminal';

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

/**
 * A back end in memory with the real stores' rules: one project row per path
 * (get-or-create counts an opening), session rows replaced whole by id, terminal
 * ids counted from "term-0" again after every restart.
 */
class MemoryBackend {
  projects = new Map<string, Project>();
  sessions = new Map<string, TerminalSession>();
  launchConfigs: LaunchConfig[] = [];
  folders = new Map<string, FileEntry[]>();
  nextTerminal = 0;
  spawnFails = false;
  /** Programs not on the PATH: a terminal asked to run one fails to start. */
  missing = new Set<string>();

  constructor() {
    this.install();
  }

  restart(): void {
    this.nextTerminal = 0;
    useAppStore.setState(useAppStore.getInitialState(), true);
    fakeHost.reset();
    this.install();
  }

  folder(path: string, names: string[]): void {
    this.folders.set(
      path,
      names.map((name) => ({ name, path: `${path}/${name}`, isDir: !name.includes('.') })),
    );
  }

  activeSessions(projectPath: string): TerminalSession[] {
    const id = this.projects.get(projectPath)?.id;
    return [...this.sessions.values()]
      .filter((s) => s.project_id === id && s.is_active)
      .sort((a, b) => a.sort_order - b.sort_order);
  }

  private install(): void {
    fakeHost.on('read_dir', (args) => {
      const entries = this.folders.get(String(args?.path));
      if (!entries) throw `Not found: Not a directory: ${args?.path}`;
      return entries;
    });
    fakeHost.on('get_git_info', () => ({
      isGit: true,
      branch: 'main',
      changedFiles: [{ file: 'a.ts', status: 'M', kind: 'modified' }],
    }));
    fakeHost.on('db_get_or_create_project', (args) => {
      const path = String(args?.path);
      const found = this.projects.get(path);
      if (found) {
        found.open_count += 1;
        return { ...found };
      }
      const row: Project = {
        id: `p-${this.projects.size + 1}`,
        name: String(args?.name),
        path,
        created_at: 1,
        last_opened: 1,
        open_count: 1,
        default_cli: null,
        settings: null,
      };
      this.projects.set(path, row);
      return { ...row };
    });
    fakeHost.on('db_list_launch_configs', () => this.launchConfigs);
    fakeHost.on('db_create_launch_config', (args) => {
      const config = { ...(args?.config as LaunchConfig), id: `lc-${this.launchConfigs.length}` };
      this.launchConfigs.push(config);
      return config;
    });
    fakeHost.on('db_list_sessions', (args) =>
      [...this.sessions.values()]
        .filter((s) => s.project_id === args?.projectId && s.is_active)
        .sort((a, b) => a.sort_order - b.sort_order),
    );
    fakeHost.on('db_save_session', (args) => {
      const s = args?.session as NewSession;
      this.sessions.set(s.id, {
        ...s,
        command: s.command ?? null,
        cwd: s.cwd ?? null,
        created_at: 1,
        closed_at: null,
        is_active: true,
      });
      return null;
    });
    fakeHost.on('db_close_session', (args) => {
      const row = this.sessions.get(String(args?.id));
      if (row) row.is_active = false;
      return null;
    });
    fakeHost.on('db_close_all_sessions', (args) => {
      for (const row of this.sessions.values()) if (row.project_id === args?.projectId) row.is_active = false;
      return null;
    });
    fakeHost.on('spawn_terminal', (args) => {
      if (this.spawnFails) throw 'Failed to spawn: no such program';
      const command = args?.command;
      if (typeof command === 'string' && this.missing.has(command)) throw `Failed to spawn: ${command} not found`;
      return `term-${this.nextTerminal++}`;
    });
    fakeHost.on('ssh_spawn_terminal', () => `ssh-term-${this.nextTerminal++}`);
  }
}

let backend: MemoryBackend;
beforeEach(() => {
  backend = new MemoryBackend();
  backend.folder('/home/u/app', ['src', 'package.json']);
  backend.folder('/home/u/site', ['index.html']);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const cmds = () => fakeHost.calls.map((c) => c.cmd);
const tool = (bin: string, installed: boolean): CliTool => ({
  bin,
  name: `${bin} CLI`,
  provider: 'x',
  version: '1',
  installed,
});

describe('openProject', () => {
  it('runs every step once, seeds launch configurations and opens the default tab', async () => {
    useAppStore.setState({ cliTools: [tool('gemini', false), tool('codex', true), tool('claude', true)] });
    await openProject('/home/u/app');
    await settle();

    const s = useAppStore.getState();
    expect(s).toMatchObject({ projectPath: '/home/u/app', projectName: 'app', projectId: 'p-1', previewUrl: null });
    expect(s.recentProjects[0]).toEqual({ name: 'app', path: '/home/u/app' });
    expect(s.fileTree.map((e) => e.name)).toEqual(['src', 'package.json']);
    expect(s.gitInfo?.branch).toBe('main');
    expect(s.sessionStartFiles).toEqual(['a.ts']);
    expect(s.tabs.map((t) => [t.id, t.label, t.command])).toEqual([['term-0', 'Terminal', 'shell']]);

    // One opening counts once.
    expect(fakeHost.callsTo('db_get_or_create_project')).toHaveLength(1);
    expect(backend.projects.get('/home/u/app')?.open_count).toBe(1);
    // The folder is listed once, and used as the file tree.
    expect(fakeHost.callsTo('read_dir')).toHaveLength(1);
    expect(fakeHost.callsTo('start_watching')[0].args).toEqual({ path: '/home/u/app' });

    expect(fakeHost.callsTo('db_create_launch_config').map((c) => c.args?.config)).toEqual([
      {
        cli_name: 'codex',
        profile_name: 'codex CLI',
        config: '{"args":[],"env":{},"cwd":null,"shell":null}',
        is_default: false,
        project_id: null,
      },
      {
        cli_name: 'claude',
        profile_name: 'claude CLI',
        config: SEEDED_LAUNCH_CONFIG,
        is_default: false,
        project_id: null,
      },
    ]);
    expect(s.launchConfigs).toHaveLength(2);
    expect(fakeHost.settingWrites()).toEqual([['lastProjectPath', '/home/u/app']]);

    const order = cmds();
    expect(order.indexOf('db_list_launch_configs')).toBeLessThan(order.indexOf('db_list_sessions'));
    expect(order.indexOf('db_list_sessions')).toBeLessThan(order.indexOf('db_close_all_sessions'));
    expect(order.indexOf('db_close_all_sessions')).toBeLessThan(order.indexOf('spawn_terminal'));
  });

  it('a second opening of the same project raises open_count by one', async () => {
    await openProject('/home/u/app');
    await settle();
    await openProject('/home/u/app');
    await settle();
    expect(backend.projects.get('/home/u/app')?.open_count).toBe(2);
  });

  it('does not seed when configurations exist or detection has not answered', async () => {
    await openProject('/home/u/app');
    await settle();
    expect(fakeHost.callsTo('db_create_launch_config')).toHaveLength(0);
    expect(fakeHost.callsTo('db_list_launch_configs')).toHaveLength(1);
  });

  it('restores saved tabs in order, closing the old rows before the new ones are saved', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('npm run dev', 'dev server');
    backend.restart();

    await openProject('/home/u/app');
    await settle();
    const tabs = useAppStore.getState().tabs;
    expect(tabs.map((t) => [t.label, t.command])).toEqual([
      ['Terminal', 'shell'],
      ['dev server', 'npm run dev'],
    ]);
    // A plain shell is spawned without a command.
    const spawns = fakeHost.callsTo('spawn_terminal').map((c) => c.args?.command);
    expect(spawns).toEqual([null, 'npm run dev']);
    const order = cmds();
    expect(order.indexOf('db_close_all_sessions')).toBeLessThan(order.indexOf('db_save_session'));
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.sort_order])).toEqual([
      ['Terminal', 0],
      ['dev server', 1],
    ]);
  });

  it("keeps one project's saved tabs when another project's terminals reuse the same ids after a restart", async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab(undefined, 'second');
    expect(useAppStore.getState().tabs.map((t) => t.id)).toEqual(['term-0', 'term-1']);

    // Next run: the counter starts again, and the other project gets term-0 and term-1.
    backend.restart();
    await openProject('/home/u/site');
    await settle();
    await spawnTab(undefined, 'other');
    expect(useAppStore.getState().tabs.map((t) => t.id)).toEqual(['term-0', 'term-1']);

    expect(backend.activeSessions('/home/u/app').map((r) => r.label)).toEqual(['Terminal', 'second']);
    // Saved rows are keyed by fresh ids of their own, not by terminal ids.
    for (const row of backend.sessions.values()) expect(row.id).not.toMatch(/^term-/);

    // Closing a tab of the other project leaves the first project's rows alone.
    closeTab('term-0');
    await settle();
    expect(backend.activeSessions('/home/u/app')).toHaveLength(2);
    expect(backend.activeSessions('/home/u/site').map((r) => r.label)).toEqual(['other']);

    backend.restart();
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => t.label)).toEqual(['Terminal', 'second']);
  });

  it('opens the default assistant with its installed name, or the command itself', async () => {
    fakeHost.on(
      'db_get_or_create_project',
      (args) => ({ id: 'p9', path: args?.path, default_cli: 'claude' }) as Project,
    );
    useAppStore.setState({ cliTools: [tool('claude', true)], launchConfigs: [] });
    backend.launchConfigs.push({ id: 'x' } as LaunchConfig);
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => [t.label, t.command])).toEqual([['claude CLI', 'claude']]);

    backend.restart();
    fakeHost.on(
      'db_get_or_create_project',
      (args) => ({ id: 'p8', path: args?.path, default_cli: 'aider' }) as Project,
    );
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => [t.label, t.command])).toEqual([['aider', 'aider']]);
  });

  it('with an SSH connection up, saved local tabs come back on this computer with their commands', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('npm test', 'tests');
    backend.restart();
    useAppStore.setState({ activeConnectionId: 'c1' });
    await openProject('/home/u/app');
    await settle();
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(0);
    expect(fakeHost.callsTo('spawn_terminal').map((c) => c.args?.command)).toEqual([null, 'npm test']);
    expect(useAppStore.getState().tabs.map((t) => [t.label, t.command, t.connectionId ?? 'local'])).toEqual([
      ['Terminal', 'shell', 'local'],
      ['tests', 'npm test', 'local'],
    ]);
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.command, r.cwd])).toEqual([
      ['Terminal', null, '/home/u/app'],
      ['tests', 'npm test', '/home/u/app'],
    ]);
  });

  it('logs a command in the activity only when a local terminal runs it', async () => {
    await openProject('/home/u/app');
    await settle();
    const commands = () => useAppStore.getState().activityLog.map((e) => [e.type, e.label]);
    await spawnTab();
    await spawnTab('npm test', 'tests');
    expect(commands()).toEqual([['command', 'npm test']]);
    useAppStore.setState({ activeConnectionId: 'c1' });
    await spawnTab('npm run dev', 'dev');
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(1);
    expect(commands()).toEqual([['command', 'npm test']]);
  });
});

describe('openProject refuses a folder it cannot list', () => {
  it.each([
    ['a path that no longer exists', 'Not found: Not a directory: /gone'],
    ['a folder without read permission', 'IO error: Permission denied (os error 13)'],
    ['a path that is a file', 'Not found: Not a directory: /home/u/notes.txt'],
  ])('%s: a notification, the start screen, nothing written', async (_case, error) => {
    const toastError = vi.spyOn(toast, 'error');
    fakeHost.on('read_dir', () => {
      throw error;
    });
    await openProject('/gone');
    await settle();
    expect(toastError).toHaveBeenCalledWith('Cannot open project', { description: `/gone: ${error}` });
    expect(useAppStore.getState()).toMatchObject({ projectPath: null, recentProjects: [], tabs: [] });
    expect(cmds()).toEqual(['read_dir']);
  });
});

describe('failure branches', () => {
  it('a terminal that fails to start shows a notification and a tab that says why, and saves no session', async () => {
    const toastError = vi.spyOn(toast, 'error');
    backend.spawnFails = true;
    await openProject('/home/u/app');
    await settle();
    expect(toastError).toHaveBeenCalledWith('Failed to create terminal', {
      description: 'Failed to spawn: no such program',
    });
    const { tabs, activeTab, exitedTabs } = useAppStore.getState();
    expect(tabs.map((t) => t.label)).toEqual(['Terminal']);
    expect(activeTab).toBe(tabs[0].id);
    expect(exitedTabs.has(tabs[0].id)).toBe(true);
    expect(startFailureOf(tabs[0].id)).toContain('Failed to spawn: no such program');
    expect(fakeHost.callsTo('db_save_session')).toHaveLength(0);
  });

  it('an assistant that fails to start shows its install page in its tab, which closes as any other', async () => {
    await openProject('/home/u/app');
    await settle();
    backend.spawnFails = true;
    useAppStore.setState({ cliTools: [{ bin: 'claude', name: 'Claude Code', installed: false } as CliTool] });
    expect(await spawnTab('claude', 'Claude Code')).toBeUndefined();
    const tab = useAppStore.getState().tabs.at(-1)!;
    expect(tab.label).toBe('Claude Code');
    expect(startFailureOf(tab.id)).toContain(
      'Install Claude Code: https://docs.anthropic.com/en/docs/claude-code/setup',
    );
    closeTab(tab.id);
    await settle();
    expect(useAppStore.getState().tabs.some((t) => t.id === tab.id)).toBe(false);
  });

  it('a restored assistant that cannot start keeps its saved row until its tab is closed, and comes back once', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('claude', 'Claude Code');
    await spawnTab('gemini', 'Gemini CLI');
    const saved = backend.activeSessions('/home/u/app');
    const row = ({ id, label, command, cwd, sort_order }: TerminalSession) => [id, label, command, cwd, sort_order];

    // A start without the assistants: both tabs say why, and every row stays as it was.
    backend.restart();
    backend.missing = new Set(['claude', 'gemini']);
    await openProject('/home/u/app');
    await settle();
    const { tabs, exitedTabs } = useAppStore.getState();
    expect(tabs.map((t) => [t.label, exitedTabs.has(t.id)])).toEqual([
      ['Terminal', false],
      ['Claude Code', true],
      ['Gemini CLI', true],
    ]);
    expect(startFailureOf(tabs[1].id)).toContain('claude not found');
    expect(backend.activeSessions('/home/u/app').slice(1).map(row)).toEqual(saved.slice(1).map(row));

    // A failed tab the learner closes loses its row, and it has no terminal to close.
    fakeHost.calls = [];
    closeTab(tabs[2].id);
    await settle();
    expect(fakeHost.callsTo('close_terminal')).toEqual([]);
    expect(backend.activeSessions('/home/u/app').map((r) => r.label)).toEqual(['Terminal', 'Claude Code']);

    // Installed again: the assistant's tab comes back once, running, and is saved once.
    backend.restart();
    backend.missing.clear();
    await openProject('/home/u/app');
    await settle();
    const back = useAppStore.getState();
    expect(back.tabs.map((t) => [t.label, t.command, back.exitedTabs.has(t.id)])).toEqual([
      ['Terminal', 'shell', false],
      ['Claude Code', 'claude', false],
    ]);
    expect(fakeHost.callsTo('spawn_terminal').map((c) => c.args?.command)).toEqual([null, 'claude']);
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.command, r.sort_order])).toEqual([
      ['Terminal', null, 0],
      ['Claude Code', 'claude', 1],
    ]);
  });

  it('a project row that cannot be made still opens one plain terminal', async () => {
    fakeHost.on('db_get_or_create_project', () => {
      throw 'Database error: disk I/O error';
    });
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => t.label)).toEqual(['Terminal']);
    expect(fakeHost.callsTo('db_list_sessions')).toHaveLength(0);
    expect(fakeHost.callsTo('db_save_session')).toHaveLength(0);
  });

  it('failed session listing opens the default tab; failed seeding goes on to the restore', async () => {
    fakeHost.on('db_list_launch_configs', () => {
      throw 'Database error: locked';
    });
    fakeHost.on('db_list_sessions', () => {
      throw 'Database error: locked';
    });
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => t.label)).toEqual(['Terminal']);
    expect(console.error).toHaveBeenCalledWith('[Auto-config]', 'Database error: locked');
    expect(console.error).toHaveBeenCalledWith('[DB] restore sessions:', 'Database error: locked');
  });

  it('a file list that fails on reload keeps the previous tree and says so', async () => {
    await openProject('/home/u/app');
    await settle();
    const remove = registerWorkspaceListeners({ onCheckUpdates: () => {}, onOpenUpdateDialog: () => {} });
    await settle();
    const toastError = vi.spyOn(toast, 'error');
    backend.folders.delete('/home/u/app');
    fakeHost.emit('fs-changed', '/home/u/app');
    await settle();
    remove();
    expect(toastError).toHaveBeenCalledWith('Failed to load files', {
      description: 'Not found: Not a directory: /home/u/app',
    });
    expect(useAppStore.getState().fileTree).toHaveLength(2);
  });
});

describe('remote tabs and project switches', () => {
  const connection = (id: string) =>
    ({
      id,
      config: { id, name: id, host: 'h', port: 22, username: 'u', authMethod: 'agent' },
      status: 'connected',
    }) as never;
  const tabsNow = () => useAppStore.getState().tabs.map((t) => [t.label, t.connectionId ?? 'local']);

  it('a saved remote tab is never restored as a local shell: it waits for its connection', async () => {
    await openProject('/home/u/app');
    await settle();
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    await spawnTab(undefined, 'on the server');
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['on the server', 'c1'],
    ]);

    // Next start: no connection yet.
    backend.restart();
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual([['Terminal', 'local']]);
    expect(fakeHost.callsTo('spawn_terminal')).toHaveLength(1);
    // Its row stays saved for a start that connects.
    expect(backend.activeSessions('/home/u/app').map((s) => s.label)).toEqual(['Terminal', 'on the server']);

    // Another connection changes nothing; its own brings the tab back on it.
    useAppStore.getState().sshSetActive(null);
    useAppStore.setState({ activeConnections: [connection('c2')] });
    await settle();
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(0);
    useAppStore.setState({ activeConnections: [connection('c2'), connection('c1')] });
    await settle();
    expect(fakeHost.callsTo('ssh_spawn_terminal').map((c) => c.args?.connectionId)).toEqual(['c1']);
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['on the server', 'c1'],
    ]);
    expect(backend.activeSessions('/home/u/app').map((s) => s.label)).toEqual(['Terminal', 'on the server']);

    // A start with the connection already up restores it at once, on its own connection.
    backend.restart();
    useAppStore.setState({ activeConnections: [connection('c1')] });
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['on the server', 'c1'],
    ]);
    expect(fakeHost.callsTo('spawn_terminal')).toHaveLength(1);
  });

  it('a project whose only saved tab waits for its connection still opens a terminal', async () => {
    await openProject('/home/u/app');
    await settle();
    closeTab(useAppStore.getState().tabs[0].id);
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    await spawnTab(undefined, 'on the server');
    backend.restart();
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual([['Terminal', 'local']]);
  });

  it('a closed remote tab reopens on its own connection, or not at all while it is down', async () => {
    const toastError = vi.spyOn(toast, 'error');
    await openProject('/home/u/app');
    await settle();
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    const remote = await spawnTab(undefined, 'on the server');
    useAppStore.setState({ activeConnectionId: null });
    closeTab(remote ?? '');
    await reopenTab();
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['on the server', 'c1'],
    ]);

    closeTab(useAppStore.getState().tabs[1].id);
    useAppStore.setState({ activeConnections: [] });
    await reopenTab();
    expect(tabsNow()).toEqual([['Terminal', 'local']]);
    expect(fakeHost.callsTo('spawn_terminal')).toHaveLength(1);
    expect(toastError).toHaveBeenCalledWith('Failed to create terminal', {
      description: 'on the server: Disconnected',
    });
  });

  it('project switches with a connection up keep each tab once; the next start brings the same tabs back', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('claude', 'Claude Code');
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    await spawnTab(undefined, 'Terminal');
    const appTabs = [
      ['Terminal', 'local'],
      ['Claude Code', 'local'],
      ['Terminal', 'c1'],
    ];
    expect(tabsNow()).toEqual(appTabs);

    for (let round = 0; round < 2; round++) {
      await openProject('/home/u/site');
      await settle();
      await openProject('/home/u/app');
      await settle();
    }
    // The other project's tab (opened on the connection) stays beside them, also once.
    expect(tabsNow()).toEqual([...appTabs, ['Terminal', 'c1']]);
    const ids = useAppStore.getState().tabs.map((t) => t.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(fakeHost.callsTo('spawn_terminal')).toHaveLength(2);
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(2);
    const saved = [
      ['Terminal', null, '/home/u/app'],
      ['Claude Code', 'claude', '/home/u/app'],
      ['Terminal', null, 'ssh://c1'],
    ];
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.command, r.cwd])).toEqual(saved);
    expect(backend.activeSessions('/home/u/site').map((r) => [r.label, r.cwd])).toEqual([['Terminal', 'ssh://c1']]);

    // Opening the project that is open already changes nothing either.
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual([...appTabs, ['Terminal', 'c1']]);

    // The next start: the local tabs with their commands, the remote one once its connection is up.
    backend.restart();
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual(appTabs.slice(0, 2));
    expect(fakeHost.callsTo('spawn_terminal').map((c) => c.args?.command)).toEqual([null, 'claude']);
    useAppStore.setState({ activeConnections: [connection('c1')] });
    await settle();
    expect(tabsNow()).toEqual(appTabs);
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.command, r.cwd])).toEqual(saved);
  });

  it('a saved remote tab whose connection was lost waits for it to connect again, its row kept', async () => {
    await openProject('/home/u/app');
    await settle();
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    await spawnTab(undefined, 'on the server');
    backend.restart();
    const lost = { ...(connection('c1') as object), status: 'disconnected' } as never;
    useAppStore.setState({ activeConnections: [lost], activeConnectionId: 'c1' });
    await openProject('/home/u/app');
    await settle();
    expect(tabsNow()).toEqual([['Terminal', 'local']]);
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(0);
    expect(backend.activeSessions('/home/u/app').map((s) => s.label)).toEqual(['Terminal', 'on the server']);

    // A status read that still says down changes nothing; connected again, the tab is back.
    useAppStore.setState({ activeConnections: [{ ...(lost as object) } as never] });
    await settle();
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(0);
    useAppStore.setState({ activeConnections: [connection('c1')] });
    await settle();
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['on the server', 'c1'],
    ]);
    expect(backend.activeSessions('/home/u/app').map((s) => s.label)).toEqual(['Terminal', 'on the server']);
  });

  it('a project opened while another still restores its tabs: each keeps its own saved tabs', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('npm run dev', 'dev');
    await spawnTab('npm test', 'tests');
    backend.restart();
    // Terminals that take a moment to start, as real ones do.
    let started = 0;
    fakeHost.on('spawn_terminal', () => new Promise((resolve) => setTimeout(() => resolve(`term-${started++}`), 50)));

    const first = openProject('/home/u/app');
    // The switch lands while the first project's tabs are being opened one after the other.
    await vi.waitFor(() => expect(fakeHost.callsTo('spawn_terminal').length).toBeGreaterThan(0), { interval: 1 });
    await Promise.all([first, openProject('/home/u/site')]);
    await settle();
    expect(backend.activeSessions('/home/u/app').map((r) => r.label)).toEqual(['Terminal', 'dev', 'tests']);
    expect(backend.activeSessions('/home/u/site').map((r) => r.label)).toEqual(['Terminal']);

    backend.restart();
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => [t.label, t.command])).toEqual([
      ['Terminal', 'shell'],
      ['dev', 'npm run dev'],
      ['tests', 'npm test'],
    ]);
  });

  it('an assistant asked for on a connection opens as the remote shell it is, saved as one', async () => {
    await openProject('/home/u/app');
    await settle();
    useAppStore.setState({ activeConnections: [connection('lab')], activeConnectionId: 'lab' });
    await spawnTab('claude', 'Claude Code');
    const tab = useAppStore.getState().tabs[1];
    expect([tab.label, tab.command, tab.connectionId]).toEqual(['Remote shell (lab)', 'shell', 'lab']);
    expect(useAppStore.getState().activityLog).toEqual([]);
    expect(backend.activeSessions('/home/u/app').map((r) => [r.label, r.command, r.cwd])).toEqual([
      ['Terminal', null, '/home/u/app'],
      ['Remote shell (lab)', null, 'ssh://lab'],
    ]);
  });

  it('a closed local tab reopens on this computer while a connection is up', async () => {
    await openProject('/home/u/app');
    await settle();
    const dev = await spawnTab('npm run dev', 'dev');
    closeTab(dev ?? '');
    useAppStore.setState({ activeConnections: [connection('c1')], activeConnectionId: 'c1' });
    await reopenTab();
    expect(tabsNow()).toEqual([
      ['Terminal', 'local'],
      ['dev', 'local'],
    ]);
    expect(fakeHost.callsTo('spawn_terminal').map((c) => c.args?.command)).toEqual([
      null,
      'npm run dev',
      'npm run dev',
    ]);
    expect(fakeHost.callsTo('ssh_spawn_terminal')).toHaveLength(0);
  });

  it.each([
    ['a row whose tab is still open is kept', 's1', null, 'keep'],
    ['a remote row whose tab is still open is kept, connected or not', 's2', 'ssh://down', 'keep'],
    ['a local row is opened on this computer', 's3', '/home/u/app', 'open local'],
    ['a remote row on a live connection is opened on it', 's4', 'ssh://up', 'open up'],
    ['a remote row on a connection that is down waits for it', 's5', 'ssh://down', 'wait down'],
  ])('restore plan: %s', (_, id, cwd, expected) => {
    const row = { id, project_id: 'p-1', label: id, command: null, cwd, sort_order: 0 } as TerminalSession;
    const { keep, open, wait } = planRestore([row], new Set(['s1', 's2']), new Set(['up']));
    const got = [
      ...keep.map(() => 'keep'),
      ...open.map((o) => `open ${o.connectionId ?? 'local'}`),
      ...wait.map((w) => `wait ${w.connectionId}`),
    ];
    expect(got).toEqual([expected]);
  });

  it('a project lookup that fails during a switch saves the new tab under no project', async () => {
    await openProject('/home/u/app');
    await settle();
    const saved = fakeHost.callsTo('db_save_session').length;
    fakeHost.on('db_get_or_create_project', () => {
      throw 'Database error: disk I/O error';
    });
    await openProject('/home/u/site');
    await settle();
    await spawnTab(undefined, 'later');
    expect(useAppStore.getState().projectId).toBeNull();
    expect(fakeHost.callsTo('db_save_session').slice(saved)).toEqual([]);
    expect(backend.activeSessions('/home/u/app').map((s) => s.label)).toEqual(['Terminal']);
  });
});

describe('the preview server of each project', () => {
  const panel = () => {
    const { serverId, serverStatus, previewUrl, serverEnded } = useAppStore.getState();
    return { serverId, serverStatus, previewUrl, serverEnded };
  };
  const server = (id: string, port: number | null, status: string) => ({
    id,
    name: 'dev',
    port,
    status,
    started_at: 1,
  });

  it('a switch shows the open project its own server, and a project opened again finds its server still running', async () => {
    let listed = [server('server-1', null, 'starting')];
    fakeHost.on('preview_list_servers', () => listed);
    fakeHost.on('preview_start_server', () => 'server-1');
    await openProject('/home/u/app');
    await settle();
    await useAppStore.getState().startServer({ name: 'dev', command: 'npm', args: ['run', 'dev'], cwd: '/home/u/app' });
    useAppStore.getState().setServerReady('server-1', 5173);
    listed = [server('server-1', 5173, 'running')];
    expect(panel()).toMatchObject({ serverId: 'server-1', serverStatus: 'running' });

    // The next project has no server of its own: none is shown, neither its state nor its lines.
    await openProject('/home/u/site');
    await settle();
    expect(panel()).toEqual({ serverId: null, serverStatus: 'idle', previewUrl: null, serverEnded: false });
    // Its own server ends at once.
    fakeHost.on('preview_start_server', () => 'server-2');
    listed = [server('server-1', 5173, 'running'), server('server-2', null, 'stopped')];
    await useAppStore.getState().startServer({ name: 'dev', command: 'false', args: [], cwd: '/home/u/site' });
    expect(panel()).toMatchObject({ serverId: 'server-2', serverStatus: 'stopped' });

    // Back: the first project's server still runs and is shown so, at its address.
    await openProject('/home/u/app');
    await settle();
    expect(panel()).toEqual({
      serverId: 'server-1',
      serverStatus: 'running',
      previewUrl: 'http://localhost:5173',
      serverEnded: false,
    });
    await openProject('/home/u/site');
    await settle();
    expect(panel()).toMatchObject({ serverId: 'server-2', serverStatus: 'stopped', previewUrl: null });
    expect(fakeHost.callsTo('preview_start_server')).toHaveLength(2);
  });

  it('a server that became ready or ended while its project was away is shown as it is now', async () => {
    fakeHost.on('preview_start_server', () => 'server-1');
    let listed = [server('server-1', null, 'starting')];
    fakeHost.on('preview_list_servers', () => listed);
    await openProject('/home/u/app');
    await settle();
    await useAppStore.getState().startServer({ name: 'dev', command: 'npm', args: [], cwd: '/home/u/app' });
    await openProject('/home/u/site');
    await settle();
    // Its event comes while another project is open: dropped there.
    useAppStore.getState().setServerReady('server-1', 5173);
    expect(panel()).toMatchObject({ serverId: null, previewUrl: null });
    listed = [server('server-1', 5173, 'running')];
    await openProject('/home/u/app');
    await settle();
    expect(panel()).toMatchObject({
      serverId: 'server-1',
      serverStatus: 'running',
      previewUrl: 'http://localhost:5173',
    });

    await openProject('/home/u/site');
    await settle();
    listed = [server('server-1', 5173, 'stopped')];
    await openProject('/home/u/app');
    await settle();
    expect(panel()).toEqual({ serverId: 'server-1', serverStatus: 'stopped', previewUrl: null, serverEnded: false });

    await closeProject();
    await settle();
    expect(panel()).toMatchObject({ serverId: null, serverStatus: 'idle' });
  });
});

describe('the keyboard after an opening', () => {
  it("a project the user opens hands it to the shown terminal; the start-up's reopening does not", async () => {
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().terminalFocus).toBeNull();

    await workspaceOperations.openProject('/home/u/site');
    await settle();
    const { activeTab, terminalFocus, projectPath } = useAppStore.getState();
    expect(projectPath).toBe('/home/u/site');
    expect(activeTab).not.toBeNull();
    expect(terminalFocus?.id).toBe(activeTab);
  });

  it('a folder that cannot be opened leaves the open project and its keyboard alone', async () => {
    await openProject('/home/u/app');
    await settle();
    await workspaceOperations.openProject('/home/u/gone');
    await settle();
    expect(useAppStore.getState().terminalFocus).toBeNull();
  });
});

describe('tabs and closing', () => {
  it('closeTab closes its own row, reopenTab brings the command and label back', async () => {
    await openProject('/home/u/app');
    await settle();
    await spawnTab('npm run dev', 'dev');
    closeTab('term-1');
    await settle();
    expect(backend.activeSessions('/home/u/app').map((r) => r.label)).toEqual(['Terminal']);
    await reopenTab();
    await settle();
    expect(useAppStore.getState().tabs.map((t) => [t.id, t.label, t.command])).toEqual([
      ['term-0', 'Terminal', 'shell'],
      ['term-2', 'dev', 'npm run dev'],
    ]);
  });

  it('closeProject closes every tab by its prefix, every row it closes, and writes an empty last project', async () => {
    await openProject('/home/u/app');
    await settle();
    // A tab left open from this project while another opens: closing the second closes it too.
    await openProject('/home/u/site');
    await settle();
    useAppStore.setState({ activeConnectionId: 'c1', activeConnections: [{ id: 'c1' } as never] });
    await spawnTab(undefined, 'remote');
    fakeHost.calls = [];

    await closeProject();
    await settle();
    expect(fakeHost.callsTo('close_terminal').map((c) => c.args?.id)).toEqual(['term-0', 'term-1']);
    expect(fakeHost.callsTo('ssh_close_terminal').map((c) => c.args?.id)).toEqual(['ssh-term-2']);
    expect(fakeHost.callsTo('ssh_disconnect')).toHaveLength(1);
    expect(fakeHost.callsTo('stop_watching')).toHaveLength(1);
    expect(backend.activeSessions('/home/u/app')).toEqual([]);
    expect(backend.activeSessions('/home/u/site')).toEqual([]);
    expect(fakeHost.settingWrites()).toEqual([['lastProjectPath', '']]);
    expect(useAppStore.getState()).toMatchObject({ projectPath: null, tabs: [], fileTree: [], closedTabs: [] });

    // Closed tabs do not come back at the next opening.
    await openProject('/home/u/app');
    await settle();
    expect(useAppStore.getState().tabs.map((t) => t.label)).toEqual(['Terminal']);
  });
});

describe('unsaved editor tabs before a switch or close', () => {
  async function withDirtyRemoteTab() {
    await openProject('/home/u/app');
    await settle();
    // The tab's connection is live, as it is when a remote file is opened.
    const config = { id: 'conn-1', name: 'box', host: 'box.lan', port: 22, username: 'me', authMethod: 'key' as const };
    useAppStore.setState({
      activeConnections: [{ id: 'conn-1', config, status: 'connected', remoteHome: null, connectedAt: null }],
    });
    useAppStore.getState().openFile('/srv/app/main.ts', 'old', 'conn-1');
    useAppStore.setState((s) => ({ editorTabs: s.editorTabs.map((t) => ({ ...t, content: 'typed' })) }));
  }

  it.each([
    ['cancel', '/home/u/app', 1, 0],
    ['discard', '/home/u/site', 0, 0],
    ['save', '/home/u/site', 0, 1],
  ] as const)('answering %s', async (decision, projectAfter, tabsAfter, writes) => {
    await withDirtyRemoteTab();
    const asked = vi.fn(async () => decision);
    setUnsavedDecider(asked);
    await openProject('/home/u/site');
    await settle();
    setUnsavedDecider(null);
    expect(asked).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState().projectPath).toBe(projectAfter);
    expect(useAppStore.getState().editorTabs).toHaveLength(tabsAfter);
    // Saved over the tab's own connection, never to the same path on the local disk.
    expect(fakeHost.callsTo('write_file').map((c) => c.args)).toEqual(
      writes ? [{ path: '/srv/app/main.ts', content: 'typed', connectionId: 'conn-1' }] : [],
    );
  });

  it('a save not made over a file changed on the disk stops the switch and keeps the tab', async () => {
    await openProject('/home/u/app');
    await settle();
    useAppStore.getState().openFile('/home/u/app/a.txt', 'old');
    useAppStore.getState().updateTabContent('/home/u/app/a.txt', 'typed');
    // Someone else wrote the file since it was read; no one answers the overwrite question.
    fakeHost.on('stat_file', () => ({ exists: true, size: 6, modifiedSec: 2, modifiedNsec: 0 }));
    fakeHost.on('read_file', () => 'theirs');
    setUnsavedDecider(async () => 'save');
    await openProject('/home/u/site');
    await settle();
    setUnsavedDecider(null);
    expect(useAppStore.getState().projectPath).toBe('/home/u/app');
    expect(useAppStore.getState().editorTabs.map((tab) => tab.content)).toEqual(['typed']);
    expect(fakeHost.callsTo('write_file')).toEqual([]);
  });

  it('a failed save stops the close; without anyone to ask nothing is dropped', async () => {
    await withDirtyRemoteTab();
    fakeHost.on('write_file', () => {
      throw 'SFTP error: connection lost';
    });
    setUnsavedDecider(async () => 'save');
    await closeProject();
    setUnsavedDecider(null);
    expect(useAppStore.getState().projectPath).toBe('/home/u/app');

    await closeProject();
    expect(useAppStore.getState().projectPath).toBe('/home/u/app');
    expect(useAppStore.getState().editorTabs[0].content).toBe('typed');
  });
});
