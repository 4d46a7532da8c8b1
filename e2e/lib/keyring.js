// A real Secret Service for a test: gnome-keyring on the test's session bus, its login keyring in
// the test home, unlocked with a throwaway password.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export async function startKeyring(home) {
  const env = { ...process.env, ...home.env, XDG_RUNTIME_DIR: path.join(home.root, 'run') };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const proc = spawn('gnome-keyring-daemon', ['--replace', '--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  proc.stdin.end('throwaway-e2e-password');
  await new Promise((r) => setTimeout(r, 500));
  return {
    stop: () =>
      new Promise((r) => {
        if (proc.exitCode !== null) return r();
        proc.once('exit', r);
        proc.kill('SIGTERM');
      }),
  };
}
