import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import type { SshConnectionConfig } from '@/shared/lib/types';
import { PROMPT_TIMEOUT_MS } from './sshSlice';

const config = (id: string, over: Partial<SshConnectionConfig> = {}): SshConnectionConfig => ({
  id,
  name: id,
  host: '127.0.0.1',
  port: 22,
  username: 'me',
  authMethod: 'password',
  ...over,
});

function answerConnects() {
  fakeHost.on('ssh_connect', (args) => {
    const c = args?.config as SshConnectionConfig;
    return { id: c.id, config: c, status: 'connected', connectedAt: fakeHost.callsTo('ssh_connect').length };
  });
}

const s = () => useAppStore.getState();

afterEach(() => {
  vi.useRealTimers();
});

// A saved connection as the back end lists it.
const savedRecord = (id: string) => ({
  id,
  name: id,
  host: 'h',
  port: 22,
  username: 'u',
  authMethod: 'key',
  createdAt: 1,
  updatedAt: 1,
  connectCount: 0,
});

describe('ssh slice prompts', () => {
  it('closes an unanswered prompt after five minutes and answers its caller null', async () => {
    vi.useFakeTimers();
    const answer = s().sshPromptPassword(config('a'));
    expect(s().passwordPrompt).toMatchObject({ username: 'me', host: '127.0.0.1', port: 22, authMethod: 'password' });
    expect(s().passwordPrompt).not.toHaveProperty('password');
    await vi.advanceTimersByTimeAsync(PROMPT_TIMEOUT_MS - 1);
    expect(s().passwordPrompt).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(s().passwordPrompt).toBeNull();
    await expect(answer).resolves.toBeNull();
  });

  it('answers a pending prompt null when a second opens, and the old timer leaves the new one alone', async () => {
    vi.useFakeTimers();
    const first = s().sshPromptPassword(config('a'));
    await vi.advanceTimersByTimeAsync(PROMPT_TIMEOUT_MS / 2);
    const second = s().sshPromptPassword(config('b', { host: 'other', authMethod: 'key' }));
    await expect(first).resolves.toBeNull();
    expect(s().passwordPrompt).toMatchObject({ host: 'other', authMethod: 'key' });
    // The first prompt's five minutes end here; the second stays open.
    await vi.advanceTimersByTimeAsync(PROMPT_TIMEOUT_MS / 2 + 1);
    expect(s().passwordPrompt).not.toBeNull();
    s().sshResolvePassword('');
    await expect(second).resolves.toBe('');
    expect(s().passwordPrompt).toBeNull();
    s().sshResolvePassword('late');
    expect(s().passwordPrompt).toBeNull();
  });

  it('host-key prompt: trust answers true, a second prompt or the timer answers false', async () => {
    vi.useFakeTimers();
    const key = { host: 'h', port: 2222, fingerprint: 'SHA256:abc' };
    const first = s().sshPromptHostKey(key);
    const second = s().sshPromptHostKey({ ...key, fingerprint: 'SHA256:def' });
    await expect(first).resolves.toBe(false);
    expect(s().hostKeyPrompt).toMatchObject({ fingerprint: 'SHA256:def' });
    s().sshResolveHostKey(true);
    await expect(second).resolves.toBe(true);
    const third = s().sshPromptHostKey(key);
    await vi.advanceTimersByTimeAsync(PROMPT_TIMEOUT_MS);
    await expect(third).resolves.toBe(false);
    expect(s().hostKeyPrompt).toBeNull();
  });
});

describe('ssh slice connections', () => {
  it('connecting again to a live id leaves one entry, moved to the end, and makes it active', async () => {
    answerConnects();
    await s().sshConnect(config('a'), 'pw');
    await s().sshConnect(config('b'));
    await s().sshConnect(config('a'), 'pw');
    expect(s().activeConnections.map((c) => c.id)).toEqual(['b', 'a']);
    expect(s().activeConnections[1].connectedAt).toBe(3);
    expect(s().activeConnectionId).toBe('a');
    expect(s().sshConnecting).toBe(false);
    expect(fakeHost.callsTo('ssh_connect').map((c) => c.args)).toEqual([
      { config: config('a'), password: 'pw' },
      { config: config('b'), password: null },
      { config: config('a'), password: 'pw' },
    ]);
  });

  it('sends a trusted fingerprint only when given, and a failed connect clears the connecting flag', async () => {
    fakeHost.on('ssh_connect', () => {
      throw 'SSH error: Connect failed: no route';
    });
    const pending = s().sshConnect(config('a'), null, 'SHA256:xyz');
    expect(s().sshConnecting).toBe(true);
    await expect(pending).rejects.toBe('SSH error: Connect failed: no route');
    expect(s().sshConnecting).toBe(false);
    expect(s().activeConnections).toEqual([]);
    expect(fakeHost.callsTo('ssh_connect')[0].args).toEqual({
      config: config('a'),
      password: null,
      hostKeyFingerprint: 'SHA256:xyz',
    });
  });

  it('disconnect removes the entry even when the back end fails, and clears only its own active id', async () => {
    answerConnects();
    await s().sshConnect(config('a'));
    await s().sshConnect(config('b'));
    fakeHost.on('ssh_disconnect', () => {
      throw 'gone';
    });
    await s().sshDisconnect('a');
    expect(s().activeConnections.map((c) => c.id)).toEqual(['b']);
    expect(s().activeConnectionId).toBe('b');
    await s().sshDisconnect('b');
    expect(s().activeConnectionId).toBeNull();
  });

  it('deleting a saved connection that is connected removes it locally and leaves it live and active', async () => {
    answerConnects();
    const saved = [savedRecord('a')];
    fakeHost.on('ssh_list_saved_connections', () => saved);
    await s().sshLoadSaved();
    await s().sshConnect(config('a'));
    await s().sshDeleteSaved('a');
    expect(s().savedConnections).toEqual([]);
    expect(s().activeConnectionId).toBe('a');
    expect(fakeHost.callsTo('ssh_disconnect')).toEqual([]);
    expect(fakeHost.callsTo('ssh_list_saved_connections')).toHaveLength(1);
  });

  it('a failed save or delete is passed on and leaves the list; a failed load keeps it and logs', async () => {
    const saved = [savedRecord('a')];
    fakeHost.on('ssh_list_saved_connections', () => saved);
    await s().sshSaveConnection(config('a'));
    expect(s().savedConnections).toEqual(saved);
    fakeHost.failAll = true;
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(s().sshSaveConnection(config('b'))).rejects.toBe('ssh_save_connection failed');
    await expect(s().sshDeleteSaved('a')).rejects.toBe('ssh_delete_connection failed');
    await s().sshLoadSaved();
    expect(s().savedConnections).toEqual(saved);
    expect(log).toHaveBeenCalledWith('[SSH] load saved:', 'ssh_list_saved_connections failed');
  });

  it('forwards: a start refreshes only on success; a stop shortens the list locally only on success', async () => {
    const listed = [
      { id: 'pf-a-8080-80', localPort: 8080, remoteHost: 'localhost', remotePort: 80 },
      { id: 'pf-b-9090-90', localPort: 9090, remoteHost: 'localhost', remotePort: 90 },
    ];
    fakeHost.on('ssh_list_forwards', () => listed);
    await s().sshStartForward('a', 8080, 80);
    expect(fakeHost.callsTo('ssh_start_forward')[0].args).toEqual({
      connectionId: 'a',
      localPort: 8080,
      remoteHost: null,
      remotePort: 80,
    });
    expect(s().activeForwards).toEqual(listed);
    fakeHost.on('ssh_start_forward', () => {
      throw 'bind failed';
    });
    await expect(s().sshStartForward('a', 8080, 80)).rejects.toBe('bind failed');
    expect(fakeHost.callsTo('ssh_list_forwards')).toHaveLength(1);
    await s().sshStopForward('pf-a-8080-80');
    expect(s().activeForwards.map((f) => f.id)).toEqual(['pf-b-9090-90']);
    fakeHost.on('ssh_stop_forward', () => {
      throw 'no such forward';
    });
    await expect(s().sshStopForward('pf-b-9090-90')).rejects.toBe('no such forward');
    expect(s().activeForwards).toHaveLength(1);
  });
});
