import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import * as bridge from './bridge';

const { academy, chat, cli, db, fs, git, preview, ssh, system, terminal } = bridge;

const bounds = { x: 1, y: 2, width: 300, height: 200 };
const sshConfig = { id: 'c1', name: 'box', host: 'h', port: 22, username: 'u', authMethod: 'key' as const };

// [what is called, command, argument object the host must receive (undefined: none)]
const CASES: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
  ['terminal.spawn with empty options', () => terminal.spawn({}), 'spawn_terminal', {}],
  [
    'terminal.spawn passes options as built',
    () => terminal.spawn({ command: 'claude', cwd: '/p' }),
    'spawn_terminal',
    { command: 'claude', cwd: '/p' },
  ],
  ['terminal.write', () => terminal.write('term-0', 'ls\r'), 'write_to_pty', { id: 'term-0', data: 'ls\r' }],
  ['terminal.resize', () => terminal.resize('term-0', 80, 24), 'resize_pty', { id: 'term-0', cols: 80, rows: 24 }],
  ['terminal.close', () => terminal.close('term-0'), 'close_terminal', { id: 'term-0' }],
  ['fs.readDir without connection', () => fs.readDir('/p'), 'read_dir', { path: '/p', connectionId: null }],
  ['fs.readDir with connection', () => fs.readDir('/p', 'c1'), 'read_dir', { path: '/p', connectionId: 'c1' }],
  ['fs.readFile', () => fs.readFile('/p/a'), 'read_file', { path: '/p/a', connectionId: null }],
  ['fs.statFile', () => fs.statFile('/p/a', 'c1'), 'stat_file', { path: '/p/a', connectionId: 'c1' }],
  ['fs.writeFile', () => fs.writeFile('/p/a', 'x'), 'write_file', { path: '/p/a', content: 'x', connectionId: null }],
  ['fs.startWatching', () => fs.startWatching('/p'), 'start_watching', { path: '/p' }],
  ['fs.stopWatching', () => fs.stopWatching(), 'stop_watching', undefined],
  ['git.getInfo', () => git.getInfo('/p'), 'get_git_info', { path: '/p', connectionId: null }],
  ['git.getStats', () => git.getStats('/p', 'c1'), 'get_project_stats', { path: '/p', connectionId: 'c1' }],
  ['git.stage', () => git.stage('/p', ['a']), 'git_stage', { path: '/p', files: ['a'], connectionId: null }],
  ['git.unstage', () => git.unstage('/p', ['a']), 'git_unstage', { path: '/p', files: ['a'], connectionId: null }],
  ['git.stageAll', () => git.stageAll('/p'), 'git_stage_all', { path: '/p', connectionId: null }],
  ['git.unstageAll', () => git.unstageAll('/p'), 'git_unstage_all', { path: '/p', connectionId: null }],
  ['git.commit', () => git.commit('/p', 'msg'), 'git_commit', { path: '/p', message: 'msg', connectionId: null }],
  [
    'git.diff',
    () => git.diff('/p', 'a', true),
    'git_diff',
    { path: '/p', file: 'a', staged: true, connectionId: null },
  ],
  [
    'preview.navigate',
    () => preview.navigate('http://localhost:3000', bounds),
    'preview_navigate',
    { url: 'http://localhost:3000', bounds },
  ],
  ['preview.resize', () => preview.resize(bounds), 'preview_resize', { bounds }],
  ['preview.reload', () => preview.reload(), 'preview_reload', undefined],
  ['preview.executeJs', () => preview.executeJs('1'), 'preview_execute_js', { expression: '1' }],
  ['preview.click', () => preview.click('#a'), 'preview_click', { selector: '#a' }],
  ['preview.fill', () => preview.fill('#a', 'v'), 'preview_fill', { selector: '#a', value: 'v' }],
  ['preview.hover', () => preview.hover('#a'), 'preview_hover', { selector: '#a' }],
  ['preview.setColorScheme', () => preview.setColorScheme('dark'), 'preview_set_color_scheme', { scheme: 'dark' }],
  ['preview.destroy', () => preview.destroy(), 'preview_destroy', undefined],
  [
    'preview.startServer',
    () => preview.startServer({ name: 'n', command: 'npm', args: [] }),
    'preview_start_server',
    { config: { name: 'n', command: 'npm', args: [] } },
  ],
  ['preview.stopServer', () => preview.stopServer('server-0'), 'preview_stop_server', { id: 'server-0' }],
  ['preview.listServers', () => preview.listServers(), 'preview_list_servers', undefined],
  [
    'preview.serverLogs without filters',
    () => preview.serverLogs('server-0'),
    'preview_server_logs',
    { id: 'server-0', level: null, search: null },
  ],
  ['cli.detectTools', () => cli.detectTools(), 'detect_cli_tools', undefined],
  ['cli.detectShell', () => cli.detectShell(), 'detect_default_shell', undefined],
  ['system.getOsLocale', () => system.getOsLocale(), 'get_os_locale', undefined],
  ['system.readLogTail', () => system.readLogTail(), 'read_log_tail', undefined],
  ['db.projects.list', () => db.projects.list(), 'db_list_projects', undefined],
  ['db.projects.create', () => db.projects.create('n', '/p'), 'db_create_project', { name: 'n', path: '/p' }],
  ['db.projects.touch', () => db.projects.touch('/p'), 'db_touch_project', { path: '/p' }],
  [
    'db.projects.update',
    () => db.projects.update('id', { name: 'x' }),
    'db_update_project',
    { id: 'id', patch: { name: 'x' } },
  ],
  [
    'db.projects.getOrCreate',
    () => db.projects.getOrCreate('n', '/p'),
    'db_get_or_create_project',
    { name: 'n', path: '/p' },
  ],
  ['db.settings.get', () => db.settings.get('k'), 'db_get_setting', { key: 'k' }],
  ['db.settings.set', () => db.settings.set('k', 'v'), 'db_set_setting', { key: 'k', value: 'v' }],
  ['db.settings.getAll', () => db.settings.getAll(), 'db_get_all_settings', undefined],
  ['db.sessions.list', () => db.sessions.list('p1'), 'db_list_sessions', { projectId: 'p1' }],
  ['db.sessions.close', () => db.sessions.close('term-1'), 'db_close_session', { id: 'term-1' }],
  ['db.sessions.closeAll', () => db.sessions.closeAll('p1'), 'db_close_all_sessions', { projectId: 'p1' }],
  [
    'db.history.search without project',
    () => db.history.search('ls'),
    'db_search_history',
    { query: 'ls', projectId: null },
  ],
  [
    'db.history.recent without arguments',
    () => db.history.recent(),
    'db_recent_history',
    { projectId: null, limit: 20 },
  ],
  ['db.history.recent with both', () => db.history.recent('p1', 5), 'db_recent_history', { projectId: 'p1', limit: 5 }],
  ['db.snippets.list without assistant', () => db.snippets.list(), 'db_list_snippets', { cliName: null }],
  ['db.snippets.use', () => db.snippets.use('s1'), 'db_use_snippet', { id: 's1' }],
  [
    'db.launchConfigs.list without project',
    () => db.launchConfigs.list(),
    'db_list_launch_configs',
    { projectId: null },
  ],
  ['db.launchConfigs.delete', () => db.launchConfigs.delete('l1'), 'db_delete_launch_config', { id: 'l1' }],
  [
    'chat.send without cwd',
    () => chat.send('claude', 'hi'),
    'chat_send',
    { provider: 'claude', prompt: 'hi', cwd: null },
  ],
  ['chat.stop', () => chat.stop(), 'chat_stop', undefined],
  [
    'chat.loadHistory with project alone',
    () => chat.loadHistory('p1'),
    'db_list_chat_messages',
    { projectId: 'p1', limit: 200 },
  ],
  ['chat.clearHistory', () => chat.clearHistory('p1'), 'db_clear_chat', { projectId: 'p1' }],
  [
    'academy.navigate without session script',
    () => academy.navigate('https://a', bounds),
    'academy_navigate',
    { url: 'https://a', bounds, session: null },
  ],
  ['academy.destroy', () => academy.destroy(), 'academy_destroy', undefined],
  ['ssh.connect without password', () => ssh.connect(sshConfig), 'ssh_connect', { config: sshConfig, password: null }],
  [
    'ssh.testConnection with password',
    () => ssh.testConnection(sshConfig, 'pw'),
    'ssh_test_connection',
    { config: sshConfig, password: 'pw' },
  ],
  [
    'ssh.spawnTerminal without size',
    () => ssh.spawnTerminal('c1'),
    'ssh_spawn_terminal',
    { connectionId: 'c1', cols: null, rows: null },
  ],
  [
    'ssh.startForward keys remote port before optional host',
    () => ssh.startForward('c1', 8080, 3000),
    'ssh_start_forward',
    { connectionId: 'c1', localPort: 8080, remoteHost: null, remotePort: 3000 },
  ],
  ['ssh.stopForward', () => ssh.stopForward('pf-c1-8080-3000'), 'ssh_stop_forward', { forwardId: 'pf-c1-8080-3000' }],
  ['ssh.listForwards', () => ssh.listForwards(), 'ssh_list_forwards', undefined],
  ['ssh.listKeyFiles', () => ssh.listKeyFiles(), 'ssh_list_key_files', undefined],
  ['ssh.savedConnections.list', () => ssh.savedConnections.list(), 'ssh_list_saved_connections', undefined],
  ['ssh.portForwards.list', () => ssh.portForwards.list('c1'), 'ssh_list_port_forwards', { connectionId: 'c1' }],
];

describe('bridge commands', () => {
  it.each(CASES)('%s', async (_name, call, cmd, args) => {
    await call();
    expect(fakeHost.calls).toHaveLength(1);
    expect(fakeHost.calls[0].cmd).toBe(cmd);
    // Exact keys: optional values arrive as null, never missing.
    expect(fakeHost.calls[0].args).toStrictEqual(args);
  });

  it('resolves with the host result and rejects with its error string unchanged', async () => {
    fakeHost.on('db_get_setting', () => 'stored');
    await expect(db.settings.get('k')).resolves.toBe('stored');
    fakeHost.on('read_file', () => {
      throw 'File too large (>1MB)';
    });
    await expect(fs.readFile('/big')).rejects.toBe('File too large (>1MB)');
  });

  it('names every command once across all areas', async () => {
    const names = new Set<string>();
    const functions: ((...a: unknown[]) => unknown)[] = [];
    const collect = (value: unknown) => {
      for (const member of Object.values(value as object)) {
        if (typeof member === 'function') functions.push(member as (...a: unknown[]) => unknown);
        else collect(member);
      }
    };
    [terminal, fs, git, preview, cli, system, db, chat, academy, ssh].forEach(collect);
    for (const fn of functions) {
      fakeHost.calls = [];
      // Only the command name is looked at; the event-answered ones send after subscribing.
      const pending = fn('x', 'y', 'z');
      await new Promise((resolve) => setTimeout(resolve, 0));
      names.add(fakeHost.calls[0]?.cmd ?? '(none)');
      for (const event of ['preview://inspect-result', 'preview://snapshot-result', 'preview://screenshot-result']) {
        fakeHost.emit(event, null);
      }
      await pending;
    }
    expect(functions).toHaveLength(93);
    expect(names.size).toBe(93);
    expect(names.has('(none)')).toBe(false);
  });
});

describe('listen', () => {
  it('hands the payload inside an event record and unsubscribes', async () => {
    const received: unknown[] = [];
    const unlisten = await bridge.listen('pty-exit', (e) => received.push(e.payload));
    fakeHost.emit('pty-exit', { id: 'term-0' });
    unlisten();
    fakeHost.emit('pty-exit', { id: 'term-1' });
    expect(received).toEqual([{ id: 'term-0' }]);
  });

  describe('outside the desktop host', () => {
    afterEach(() => {
      window.__MORIV_IPC__ = fakeHost;
      vi.resetModules();
    });

    it('subscribes nothing, gives a harmless unsubscribe, and commands reject', async () => {
      delete window.__MORIV_IPC__;
      vi.resetModules();
      const outside = await import('./bridge');
      expect(outside.isDesktopHost).toBe(false);
      const unlisten = await outside.listen('fs-changed', () => {});
      expect(() => {
        unlisten();
        unlisten();
      }).not.toThrow();
      await expect(outside.db.settings.get('k')).rejects.toBeInstanceOf(Error);
      await expect(outside.preview.inspect('#a')).resolves.toBeNull();
    });
  });
});

describe('listenOnce waits (preview.inspect, snapshot, screenshot)', () => {
  afterEach(() => vi.useRealTimers());

  it('resolves with an answer that arrives at once, before the command returns', async () => {
    fakeHost.on('preview_inspect', () => {
      fakeHost.emit('preview://inspect-result', null);
      return null;
    });
    await expect(preview.inspect('#a')).resolves.toBeNull();
    expect(fakeHost.listenerCount('preview://inspect-result')).toBe(0);
  });

  it('times out with null after 5000 ms and releases the subscription', async () => {
    vi.useFakeTimers();
    const pending = preview.inspect('#missing');
    await vi.advanceTimersByTimeAsync(4999);
    expect(fakeHost.listenerCount('preview://inspect-result')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).resolves.toBeNull();
    expect(fakeHost.listenerCount('preview://inspect-result')).toBe(0);
  });

  it('gives two overlapping waits the first result that arrives', async () => {
    const first = preview.inspect('#a');
    const second = preview.inspect('#b');
    await Promise.resolve();
    await Promise.resolve();
    const result = { tagName: 'DIV' };
    fakeHost.emit('preview://inspect-result', result);
    await expect(first).resolves.toBe(result);
    await expect(second).resolves.toBe(result);
  });

  it('gives two overlapping waits each the answer carrying its own request id', async () => {
    const first = preview.inspect('#a');
    const second = preview.inspect('#b');
    const shot = preview.screenshot();
    await Promise.resolve();
    await Promise.resolve();
    const [idA, idB] = fakeHost.callsTo('preview_inspect').map((call) => call.args?.requestId);
    const idShot = fakeHost.callsTo('preview_screenshot')[0].args?.requestId;
    expect(new Set([idA, idB, idShot]).size).toBe(3);
    const a = { tagName: 'A' };
    const b = { tagName: 'B' };
    // Answers come back in the other order, and one for an unknown request first.
    fakeHost.emit('preview://inspect-result', { requestId: 'req-other', data: { tagName: 'X' } });
    fakeHost.emit('preview://inspect-result', { requestId: idB, data: b });
    expect(fakeHost.listenerCount('preview://inspect-result')).toBe(1);
    fakeHost.emit('preview://inspect-result', { requestId: idA, data: a });
    fakeHost.emit('preview://screenshot-result', { requestId: idShot, data: null });
    await expect(first).resolves.toBe(a);
    await expect(second).resolves.toBe(b);
    await expect(shot).resolves.toBeNull();
    expect(fakeHost.listenerCount('preview://inspect-result')).toBe(0);
  });

  it('ends with null when the command fails, without waiting for the time-out', async () => {
    fakeHost.on('preview_screenshot', () => {
      throw 'no preview';
    });
    await expect(preview.screenshot()).resolves.toBeNull();
    expect(fakeHost.listenerCount('preview://screenshot-result')).toBe(0);
  });
});
