import { describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { editorTabKey } from '@/features/editor';
import { useAppStore } from '@/store';
import type { SavedSshConnection, SshConnectionConfig } from '@/shared/lib/types';
import { SshConnectionDialog } from './SshConnectionDialog';
import { SshConnectionList } from './SshConnectionList';
import { SshKeyBrowser } from './SshKeyBrowser';
import { SshPrompts } from './SshPrompts';
import { SshRemoteFiles } from './SshRemoteFiles';
import { SshStatusBadge } from './SshStatusBadge';

const UNKNOWN = 'SSH error: Unknown host key: host box.lan, port 2222, fingerprint SHA256:q7Zx+k';
const ENCRYPTED =
  'SSH error: Failed to load key /home/me/.ssh/id_ed25519: the key is encrypted and no passphrase was given';

function answerConnects() {
  fakeHost.on('ssh_connect', (args) => {
    const c = args?.config as SshConnectionConfig;
    return { id: c.id, config: c, status: 'connected' };
  });
}

function connectArgs() {
  return fakeHost
    .callsTo('ssh_connect')
    .map((c) => c.args as { config: SshConnectionConfig; password: string | null; hostKeyFingerprint?: string });
}

function renderDialog(onClose = vi.fn()) {
  const view = render(
    <>
      <SshConnectionDialog open onClose={onClose} />
      <SshPrompts />
    </>,
  );
  return { view, onClose };
}

async function fillHost(user: ReturnType<typeof userEvent.setup>, host = 'box.lan') {
  await user.type(screen.getByLabelText('Host'), host);
}

describe('SshConnectionDialog', () => {
  it('shows its fields with their defaults and sends the key path only for the key method', async () => {
    const user = userEvent.setup();
    answerConnects();
    renderDialog();
    expect(screen.getByRole('dialog', { name: 'New SSH Connection' })).toBeInTheDocument();
    expect(screen.getByLabelText('Connection name')).toHaveAttribute('placeholder', 'my-server');
    expect(screen.getByLabelText('Host')).toHaveAttribute('placeholder', '192.168.1.100');
    expect(screen.getByLabelText('Port')).toHaveValue(22);
    expect(screen.getByLabelText('Username')).toHaveValue('root');
    expect(screen.getByLabelText('Private key path')).toHaveValue('~/.ssh/id_ed25519');
    expect(screen.getByRole('button', { name: 'SSH Key' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'Connect' })).toBeDisabled();

    await fillHost(user);
    await user.click(screen.getByRole('button', { name: 'Password' }));
    expect(screen.getByLabelText('Password')).toHaveAttribute('type', 'password');
    expect(screen.getByLabelText('Password')).toHaveAttribute('autocomplete', 'off');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.clear(screen.getByLabelText('Port'));
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(connectArgs()).toHaveLength(1));
    const [sent] = connectArgs();
    expect(sent.password).toBe('pw');
    expect(sent.config).toMatchObject({
      name: 'root@box.lan',
      host: 'box.lan',
      port: 0,
      username: 'root',
      authMethod: 'password',
    });
    expect(sent.config).not.toHaveProperty('privateKeyPath');
    expect(sent).not.toHaveProperty('hostKeyFingerprint');
  });

  it('keeps one id per opening, so a second Connect reaches the same connection', async () => {
    const user = userEvent.setup();
    answerConnects();
    fakeHost.on('ssh_save_connection', () => {
      throw 'SQLite error: disk full';
    });
    const error = vi.spyOn(toast, 'error');
    const success = vi.spyOn(toast, 'success');
    const { view, onClose } = renderDialog();
    await fillHost(user);
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('Connected, but the connection could not be saved', {
        description: 'SQLite error: disk full',
      }),
    );
    expect(success).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    const id = connectArgs()[0].config.id;
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(useAppStore.getState().activeConnectionId).toBe(id);

    await user.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(connectArgs()).toHaveLength(2));
    expect(connectArgs()[1].config.id).toBe(id);
    expect(useAppStore.getState().activeConnections).toHaveLength(1);

    // A new opening is a new connection.
    view.rerender(<SshConnectionDialog open={false} onClose={onClose} />);
    view.rerender(<SshConnectionDialog open onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(connectArgs()).toHaveLength(3));
    expect(connectArgs()[2].config.id).not.toBe(id);
  });

  it('asks about an unknown host key and connects again with its fingerprint only on trust', async () => {
    const user = userEvent.setup();
    let rounds = 0;
    fakeHost.on('ssh_connect', (args) => {
      rounds++;
      if (!args?.hostKeyFingerprint) throw UNKNOWN;
      const c = args.config as SshConnectionConfig;
      return { id: c.id, config: c, status: 'connected' };
    });
    const success = vi.spyOn(toast, 'success');
    const error = vi.spyOn(toast, 'error');
    const { onClose } = renderDialog();
    await fillHost(user);

    await user.click(screen.getByRole('button', { name: 'Connect' }));
    const prompt = await screen.findByTestId('ssh-host-key-prompt');
    expect(within(prompt).getByTestId('ssh-host-key-host')).toHaveTextContent('box.lan');
    expect(within(prompt).getByTestId('ssh-host-key-port')).toHaveTextContent('2222');
    expect(within(prompt).getByTestId('ssh-host-key-fingerprint')).toHaveTextContent('SHA256:q7Zx+k');
    await user.click(within(prompt).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('ssh-host-key-prompt')).toBeNull());
    expect(rounds).toBe(1);
    expect(error).not.toHaveBeenCalled();
    expect(useAppStore.getState().sshConnecting).toBe(false);

    await user.click(screen.getByRole('button', { name: 'Connect' }));
    await user.click(await screen.findByRole('button', { name: 'Trust and connect' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Connected'));
    expect(connectArgs().map((a) => a.hostKeyFingerprint)).toEqual([undefined, undefined, 'SHA256:q7Zx+k']);
    expect(fakeHost.callsTo('ssh_save_connection')).toHaveLength(1);
    expect(onClose).toHaveBeenCalled();
  });

  it('the test button follows the host-key rule and reports true, false and failures', async () => {
    const user = userEvent.setup();
    const answers: unknown[] = [UNKNOWN, true, false, 'SSH error: Connection timeout'];
    fakeHost.on('ssh_test_connection', () => {
      const next = answers.shift();
      if (typeof next === 'string') throw next;
      return next;
    });
    const success = vi.spyOn(toast, 'success');
    const error = vi.spyOn(toast, 'error');
    renderDialog();
    await fillHost(user);
    await user.click(screen.getByRole('button', { name: 'Test' }));
    await user.click(await screen.findByRole('button', { name: 'Trust and connect' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Connection successful'));
    expect(fakeHost.callsTo('ssh_test_connection').map((c) => c.args?.hostKeyFingerprint)).toEqual([
      undefined,
      'SHA256:q7Zx+k',
    ]);
    await user.click(screen.getByRole('button', { name: 'Test' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Connection failed'));
    await user.click(screen.getByRole('button', { name: 'Test' }));
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('Connection failed', { description: 'SSH error: Connection timeout' }),
    );
    expect(fakeHost.callsTo('ssh_connect')).toEqual([]);
  });

  it('asks for the passphrase of an encrypted key, retries with it and clears the field', async () => {
    const user = userEvent.setup();
    fakeHost.on('ssh_connect', (args) => {
      if (args?.password === null) throw ENCRYPTED;
      if (args?.password !== 'open sesame')
        throw 'SSH error: Failed to load key /k: wrong passphrase, or the key is damaged';
      const c = args.config as SshConnectionConfig;
      return { id: c.id, config: c, status: 'connected' };
    });
    const error = vi.spyOn(toast, 'error');
    renderDialog();
    await fillHost(user);
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    const prompt = await screen.findByTestId('ssh-password-prompt');
    expect(within(prompt).getByRole('heading')).toHaveTextContent('Enter passphrase for key');
    expect(prompt).toHaveTextContent('root@box.lan:22');
    const field = within(prompt).getByPlaceholderText('Key passphrase');
    await waitFor(() => expect(field).toHaveFocus());
    await user.type(field, 'wrong{Enter}');
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('Failed to connect', {
        description: 'SSH error: Failed to load key /k: wrong passphrase, or the key is damaged',
      }),
    );
    expect(connectArgs().map((a) => a.password)).toEqual([null, 'wrong']);

    await user.click(screen.getByRole('button', { name: 'Connect' }));
    const again = await screen.findByPlaceholderText('Key passphrase');
    expect(again).toHaveValue('');
    await user.type(again, 'open sesame');
    await user.click(within(screen.getByTestId('ssh-password-prompt')).getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(useAppStore.getState().activeConnections).toHaveLength(1));
    expect(useAppStore.getState().passwordPrompt).toBeNull();
  });
});

const savedRow = (over: Partial<SavedSshConnection>): SavedSshConnection => ({
  id: 'a',
  name: 'lab',
  host: '10.0.0.5',
  port: 2200,
  username: 'me',
  authMethod: 'key',
  privateKeyPath: '~/.ssh/id_ed25519',
  createdAt: 1,
  updatedAt: 1,
  lastConnected: null,
  connectCount: 0,
  ...over,
});

describe('SshConnectionList', () => {
  it('lists saved rows, connects a password row through the prompt, shows the badge and disconnects', async () => {
    const user = userEvent.setup();
    answerConnects();
    fakeHost.on('ssh_list_saved_connections', () => [
      savedRow({}),
      savedRow({ id: 'b', name: 'pw-box', authMethod: 'password', privateKeyPath: undefined }),
    ]);
    const success = vi.spyOn(toast, 'success');
    render(
      <>
        <SshStatusBadge />
        <SshConnectionList />
        <SshPrompts />
      </>,
    );
    const rows = await screen.findAllByTestId('ssh-connection-row');
    expect(rows.map((r) => r.textContent)).toEqual(['labme@10.0.0.5:2200', 'pw-boxme@10.0.0.5:2200']);
    expect(screen.queryByTestId('ssh-port-forwards')).toBeNull();
    expect(screen.queryByTestId('ssh-status-badge')).toBeNull();

    // A cancelled password prompt ends the attempt silently.
    await user.click(within(rows[1]).getByRole('button', { name: 'Connect' }));
    expect(await screen.findByRole('heading', { name: 'Enter password' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(useAppStore.getState().passwordPrompt).toBeNull());
    expect(fakeHost.callsTo('ssh_connect')).toEqual([]);

    await user.click(within(rows[1]).getByRole('button', { name: 'Connect' }));
    await user.click(await screen.findByPlaceholderText('Password'));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(success).toHaveBeenCalledWith('Connected'));
    expect(connectArgs()[0]).toEqual({
      config: { id: 'b', name: 'pw-box', host: '10.0.0.5', port: 2200, username: 'me', authMethod: 'password' },
      password: '',
    });
    const badge = screen.getByTestId('ssh-status-badge');
    expect(badge).toHaveTextContent('pw-box');
    expect(badge).toHaveAttribute('title', 'me@10.0.0.5');
    expect(screen.getAllByTestId('ssh-connection-row')[1]).toHaveAttribute('aria-current', 'true');
    expect(await screen.findByTestId('ssh-port-forwards')).toHaveTextContent('No active forwards');

    await user.click(
      within(screen.getAllByTestId('ssh-connection-row')[1]).getByRole('button', { name: 'Disconnect' }),
    );
    await waitFor(() => expect(success).toHaveBeenCalledWith('Disconnected'));
    expect(fakeHost.callsTo('ssh_disconnect')[0].args).toEqual({ connectionId: 'b' });
    expect(screen.queryByTestId('ssh-status-badge')).toBeNull();
    expect(screen.queryByTestId('ssh-port-forwards')).toBeNull();
  });

  it('keeps the dialog fields between openings, the password excepted', async () => {
    const user = userEvent.setup();
    render(<SshConnectionList />);
    expect(await screen.findByText('No saved connections')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'New SSH Connection' }));
    await user.type(screen.getByLabelText('Host'), 'kept.lan');
    await user.click(screen.getByRole('button', { name: 'Password' }));
    await user.type(screen.getByLabelText('Password'), 'secret');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.click(screen.getByRole('button', { name: 'New SSH Connection' }));
    expect(screen.getByLabelText('Host')).toHaveValue('kept.lan');
    expect(screen.getByLabelText('Password')).toHaveValue('');
  });

  it('starts a forward on the active connection and shows a failure with the row kept open', async () => {
    const user = userEvent.setup();
    answerConnects();
    fakeHost.on('ssh_list_saved_connections', () => [savedRow({})]);
    const forwards = [{ id: 'pf-a-4000-5000', localPort: 4000, remoteHost: 'localhost', remotePort: 5000 }];
    let started = 0;
    fakeHost.on('ssh_start_forward', () => {
      if (started++ > 0) throw 'SSH error: Failed to bind port 4000: Address already in use';
      return 'pf-a-4000-5000';
    });
    fakeHost.on('ssh_list_forwards', () => (started > 0 ? forwards : []));
    const success = vi.spyOn(toast, 'success');
    const error = vi.spyOn(toast, 'error');
    render(<SshConnectionList />);
    await screen.findAllByTestId('ssh-connection-row');
    await act(() =>
      useAppStore
        .getState()
        .sshConnect({ id: 'a', name: 'lab', host: 'h', port: 22, username: 'u', authMethod: 'key' }),
    );
    const panel = await screen.findByTestId('ssh-port-forwards');
    await user.click(within(panel).getByRole('button', { name: 'Start forward' }));
    await user.clear(within(panel).getByPlaceholderText('Local port'));
    await user.type(within(panel).getByPlaceholderText('Local port'), '4000');
    await user.clear(within(panel).getByPlaceholderText('Remote port'));
    await user.type(within(panel).getByPlaceholderText('Remote port'), '5000');
    await user.click(within(panel).getByRole('button', { name: 'Start' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Port 4000 → 5000'));
    expect(fakeHost.callsTo('ssh_start_forward')[0].args).toEqual({
      connectionId: 'a',
      localPort: 4000,
      remoteHost: null,
      remotePort: 5000,
    });
    expect(within(panel).getByTestId('ssh-forward-row')).toHaveTextContent(':4000 → localhost:5000');
    expect(within(panel).queryByPlaceholderText('Local port')).toBeNull();

    await user.click(within(panel).getByRole('button', { name: 'Start forward' }));
    expect(within(panel).getByPlaceholderText('Local port')).toHaveValue(4000);
    await user.click(within(panel).getByRole('button', { name: 'Start' }));
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('SSH error: Failed to bind port 4000: Address already in use'),
    );
    expect(within(panel).getByPlaceholderText('Local port')).toBeInTheDocument();

    await user.click(within(panel).getByRole('button', { name: 'Stop forward' }));
    await waitFor(() => expect(within(panel).queryByTestId('ssh-forward-row')).toBeNull());
  });
});

describe('SshRemoteFiles', () => {
  it('browses the active connection from its home folder and opens a file as a tab of that connection', async () => {
    const user = userEvent.setup();
    fakeHost.on('read_dir', (args) => {
      expect(args?.connectionId).toBe('r1');
      if (args?.path === '/home/me')
        return [
          { name: 'src', path: '/home/me/src', isDir: true },
          { name: 'a.txt', path: '/home/me/a.txt', isDir: false },
        ];
      if (args?.path === '/home/me/src') return [{ name: 'main.py', path: '/home/me/src/main.py', isDir: false }];
      throw `No such file: ${String(args?.path)}`;
    });
    fakeHost.on('read_file', (args) => {
      expect(args).toEqual({ path: '/home/me/src/main.py', connectionId: 'r1' });
      return 'print(1)\n';
    });
    render(<SshRemoteFiles connectionId="r1" root="/home/me" />);
    await user.click(await screen.findByText('src'));
    await user.click(await screen.findByText('main.py'));
    // The tab is the connection's own, not the local file of that path.
    await waitFor(() =>
      expect(useAppStore.getState().activeEditorTab).toBe(editorTabKey('/home/me/src/main.py', 'r1')),
    );
    const tab = useAppStore.getState().editorTabs.find((e) => e.path === '/home/me/src/main.py');
    expect(tab).toMatchObject({ content: 'print(1)\n', connectionId: 'r1' });
    expect(fakeHost.callsTo('read_dir').map((c) => c.args?.path)).toEqual(['/home/me', '/home/me/src']);
  });
});

describe('SshKeyBrowser', () => {
  it('lists the keys the back end found, reads no file itself, and hands over the full path', async () => {
    const user = userEvent.setup();
    fakeHost.on('ssh_list_key_files', () => [
      { path: '/home/me/.ssh/id_ed25519', kind: 'openssh' },
      { path: '/home/me/.ssh/deploy_key', kind: 'rsa' },
    ]);
    const onSelect = vi.fn();
    render(<SshKeyBrowser onSelect={onSelect} />);
    expect(await screen.findByText('Detected keys:')).toBeInTheDocument();
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['~/.ssh/id_ed25519', '~/.ssh/deploy_key']);
    expect(fakeHost.callsTo('read_file')).toEqual([]);
    expect(fakeHost.callsTo('read_dir')).toEqual([]);
    await user.click(buttons[1]);
    expect(onSelect).toHaveBeenCalledWith('/home/me/.ssh/deploy_key');
  });

  it.each([
    ['no keys', () => []],
    [
      'a failed listing',
      () => {
        throw 'Permission denied';
      },
    ],
  ])('shows nothing for %s', async (_, answer) => {
    fakeHost.on('ssh_list_key_files', answer);
    const { container } = render(<SshKeyBrowser onSelect={() => {}} />);
    await waitFor(() => expect(fakeHost.callsTo('ssh_list_key_files')).toHaveLength(1));
    await act(async () => {});
    expect(container).toBeEmptyDOMElement();
  });
});

describe('ended sessions', () => {
  const cfg = (id: string): SshConnectionConfig => ({
    id,
    name: id,
    host: 'h',
    port: 22,
    username: 'u',
    authMethod: 'key',
  });

  it('turns the badge red when the back end reports the session ended, and only for that connection', async () => {
    fakeHost.on('ssh_connect', (args) => {
      const c = args?.config as SshConnectionConfig;
      return { id: c.id, config: c, status: 'connected', connectedAt: 7 };
    });
    // The badge alone hears of it: a connection made without any prompt has no prompt mounted.
    render(<SshStatusBadge />);
    await act(() => useAppStore.getState().sshConnect(cfg('gone')));
    await act(() => useAppStore.getState().sshConnect(cfg('live')));
    await act(() => useAppStore.getState().sshConnect(cfg('replaced')));
    expect(screen.getByTestId('ssh-status-badge')).toHaveAttribute('data-status', 'connected');
    await waitFor(() => expect(fakeHost.listenerCount('ssh-connection-closed')).toBe(1));

    // Still registered but dead; no longer registered; replaced by a newer connect under its id.
    fakeHost.on('ssh_connection_status', (args) => {
      const id = args?.connectionId as string;
      if (id === 'gone') throw `Connection not found: ${id}`;
      if (id === 'replaced') return { id, config: cfg(id), status: 'connected', connectedAt: 9 };
      return { id, config: cfg(id), status: 'disconnected', connectedAt: 7 };
    });
    act(() => fakeHost.emit('ssh-connection-closed', { connectionId: 'replaced' }));
    act(() => fakeHost.emit('ssh-connection-closed', { connectionId: 'gone' }));
    await waitFor(() =>
      expect(useAppStore.getState().activeConnections.find((c) => c.id === 'gone')?.status).toBe('disconnected'),
    );
    expect(screen.getByTestId('ssh-status-badge')).toHaveAttribute('data-status', 'connected');

    act(() => useAppStore.getState().sshSetActive('live'));
    act(() => fakeHost.emit('ssh-connection-closed', { connectionId: 'live' }));
    await waitFor(() => expect(screen.getByTestId('ssh-status-badge')).toHaveAttribute('data-status', 'disconnected'));
    expect(useAppStore.getState().activeConnections.map((c) => [c.id, c.status])).toEqual([
      ['gone', 'disconnected'],
      ['live', 'disconnected'],
      ['replaced', 'connected'],
    ]);
    expect(fakeHost.callsTo('ssh_connection_status').map((c) => c.args)).toEqual([
      { connectionId: 'replaced' },
      { connectionId: 'gone' },
      { connectionId: 'live' },
    ]);
  });
});
