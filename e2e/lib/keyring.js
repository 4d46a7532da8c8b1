// A real Secret Service for a test: gnome-keyring on the test's session bus, its login keyring in
// the test home, unlocked with a throwaway password.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from './app.js';

export async function startKeyring(home) {
  const env = { ...process.env, ...home.env, XDG_RUNTIME_DIR: path.join(home.root, 'run') };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const proc = spawn('gnome-keyring-daemon', ['--replace', '--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  proc.stdin.end('throwaway-e2e-password');
  // Ready once the daemon owns the service's name (asked without starting one by activation) and
  // its login keyring is open.
  const ask = (...args) => {
    try {
      return execFileSync('dbus-send', ['--session', '--print-reply', ...args], {
        env,
        encoding: 'utf8',
        timeout: 10000,
      });
    } catch {
      return '';
    }
  };
  await waitFor(
    () =>
      proc.exitCode === null &&
      ask(
        '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner',
        'string:org.freedesktop.secrets',
      ).includes('boolean true') &&
      ask(
        '--dest=org.freedesktop.secrets',
        '/org/freedesktop/secrets/collection/login',
        'org.freedesktop.DBus.Properties.Get',
        'string:org.freedesktop.Secret.Collection',
        'string:Locked',
      ).includes('boolean false'),
    20000,
    'the keyring to open',
  );
  return {
    stop: () =>
      new Promise((r) => {
        if (proc.exitCode !== null) return r();
        proc.once('exit', r);
        proc.kill('SIGTERM');
      }),
  };
}
