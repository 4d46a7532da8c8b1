import { describe, expect, it, vi } from 'vitest';
import type { SshConnectionConfig } from '@/shared/lib/types';
import { needsPassphrase, unknownHostKey } from './hostErrors';
import { shortKeyPath } from './keyFiles';
import { withPrompts } from './withPrompts';

describe('key files', () => {
  it.each([
    ['/home/me/.ssh/id_rsa', '~/.ssh/id_rsa'],
    ['/a/.ssh/b/.ssh/k', '~/.ssh/k'],
    ['/keys/deploy', '/keys/deploy'],
  ])('shows %s as %s', (path, shown) => expect(shortKeyPath(path)).toBe(shown));
});

describe('back-end answers that call for a prompt', () => {
  it('reads host, port and fingerprint of an unknown host key, and nothing else', () => {
    expect(unknownHostKey('SSH error: Unknown host key: host 127.0.0.1, port 2222, fingerprint SHA256:Ab+/9x')).toEqual(
      {
        host: '127.0.0.1',
        port: 2222,
        fingerprint: 'SHA256:Ab+/9x',
      },
    );
    expect(unknownHostKey(new Error('SSH error: Connect failed: the host key of h does not match'))).toBeNull();
    expect(needsPassphrase('SSH error: Failed to load key /k: the key is encrypted and no passphrase was given')).toBe(
      true,
    );
    expect(needsPassphrase('SSH error: Failed to load key /k: wrong passphrase, or the key is damaged')).toBe(false);
  });
});

describe('withPrompts', () => {
  const cfg: SshConnectionConfig = { id: 'c', name: 'c', host: 'h', port: 22, username: 'u', authMethod: 'key' };
  const UNKNOWN = 'SSH error: Unknown host key: host h, port 22, fingerprint SHA256:k1';
  const ENCRYPTED = 'SSH error: Failed to load key /k: the key is encrypted and no passphrase was given';

  function scripted(answers: unknown[]) {
    const calls: [string | null, string | null][] = [];
    const attempt = vi.fn(async (pw: string | null, fp: string | null) => {
      calls.push([pw, fp]);
      const next = answers.shift();
      if (typeof next === 'string') throw next;
      return next;
    });
    return { attempt, calls };
  }

  it('retries with the fingerprint after trust, then with the passphrase', async () => {
    const { attempt, calls } = scripted(
      [UNKNOWN, ENCRYPTED, 'ok-value'].map((a) => (a === 'ok-value' ? { ok: 1 } : a)),
    );
    const trustHostKey = vi.fn(async () => true);
    const askPassphrase = vi.fn(async () => 'secret');
    await expect(withPrompts(cfg, null, attempt, { trustHostKey, askPassphrase })).resolves.toEqual({ ok: 1 });
    expect(calls).toEqual([
      [null, null],
      [null, 'SHA256:k1'],
      ['secret', 'SHA256:k1'],
    ]);
    expect(trustHostKey).toHaveBeenCalledWith({ host: 'h', port: 22, fingerprint: 'SHA256:k1' });
    expect(askPassphrase).toHaveBeenCalledWith(cfg);
  });

  it('ends with null on a cancelled prompt, without another attempt', async () => {
    const a = scripted([UNKNOWN]);
    await expect(
      withPrompts(cfg, null, a.attempt, { trustHostKey: async () => false, askPassphrase: async () => 'x' }),
    ).resolves.toBeNull();
    expect(a.calls).toHaveLength(1);
    const b = scripted([ENCRYPTED]);
    await expect(
      withPrompts(cfg, null, b.attempt, { trustHostKey: async () => true, askPassphrase: async () => null }),
    ).resolves.toBeNull();
    expect(b.calls).toHaveLength(1);
  });

  it('throws other failures on, and never asks a passphrase for other methods or twice', async () => {
    const prompts = { trustHostKey: vi.fn(async () => true), askPassphrase: vi.fn(async () => 'x') };
    await expect(withPrompts(cfg, null, scripted(['SSH error: Connect failed: nope']).attempt, prompts)).rejects.toBe(
      'SSH error: Connect failed: nope',
    );
    await expect(
      withPrompts({ ...cfg, authMethod: 'password' }, 'pw', scripted([ENCRYPTED]).attempt, prompts),
    ).rejects.toBe(ENCRYPTED);
    await expect(withPrompts(cfg, null, scripted([ENCRYPTED, ENCRYPTED]).attempt, prompts)).rejects.toBe(ENCRYPTED);
    // The same unknown key after trust is a failure, not a loop of prompts.
    await expect(withPrompts(cfg, null, scripted([UNKNOWN, UNKNOWN]).attempt, prompts)).rejects.toBe(UNKNOWN);
    expect(prompts.askPassphrase).toHaveBeenCalledTimes(1);
    expect(prompts.trustHostKey).toHaveBeenCalledTimes(1);
  });
});
