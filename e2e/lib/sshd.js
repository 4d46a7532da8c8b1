// A real OpenSSH server on 127.0.0.1 for the end-to-end tests, with its own host key and
// authorized keys, stopped by the test that started it.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { freePort, waitFor } from './app.js';

export function keygen(file, type, passphrase = '') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('ssh-keygen', ['-q', '-t', type, '-N', passphrase, '-C', 'moriv-e2e', '-f', file], {
    stdio: 'ignore',
    timeout: 30000,
  });
  return fs.readFileSync(`${file}.pub`, 'utf8').trim();
}

export function fingerprintOf(pubFile) {
  // "256 SHA256:… comment (ED25519)"
  return execFileSync('ssh-keygen', ['-l', '-E', 'sha256', '-f', pubFile], { encoding: 'utf8', timeout: 10000 }).split(
    ' ',
  )[1];
}

function banner(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    const done = (ok) => {
      s.destroy();
      resolve(ok);
    };
    s.setTimeout(2000, () => done(false));
    s.once('data', (d) => done(String(d).startsWith('SSH-')));
    s.once('error', () => done(false));
  });
}

// sshd in its own process group, ready once it answers with its version line.
export async function startSshd(dir, authorized, extra = []) {
  fs.mkdirSync('/run/sshd', { recursive: true, mode: 0o755 });
  const hostKey = path.join(dir, 'host_ed25519');
  keygen(hostKey, 'ed25519');
  fs.writeFileSync(path.join(dir, 'authorized_keys'), authorized.join('\n') + '\n', { mode: 0o600 });
  const port = await freePort();
  const config = path.join(dir, 'sshd_config');
  fs.writeFileSync(
    config,
    [
      'ListenAddress 127.0.0.1',
      `Port ${port}`,
      `HostKey ${hostKey}`,
      'PidFile none',
      'UsePAM no',
      'StrictModes no',
      `AuthorizedKeysFile ${path.join(dir, 'authorized_keys')}`,
      'Subsystem sftp internal-sftp',
      'AllowTcpForwarding yes',
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'PermitRootLogin yes',
      'LogLevel VERBOSE',
      ...extra,
      '',
    ].join('\n'),
  );
  const log = fs.openSync(path.join(dir, 'sshd.log'), 'a');
  const proc = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', config], { detached: true, stdio: ['ignore', log, log] });
  const stop = () => {
    try {
      process.kill(-proc.pid, 'SIGTERM');
    } catch {
      /* gone already */
    }
    return new Promise((r) => {
      if (proc.exitCode !== null || proc.signalCode) r();
      else {
        proc.once('exit', r);
        setTimeout(r, 3000);
      }
    });
  };
  try {
    await waitFor(async () => proc.exitCode === null && (await banner(port)), 10000, 'sshd to answer');
  } catch (e) {
    await stop();
    throw new Error(`${e.message}\n${fs.readFileSync(path.join(dir, 'sshd.log'), 'utf8')}`, { cause: e });
  }
  // Ends the sessions it serves and keeps listening: each runs in a child process of the listener.
  const dropSessions = () => {
    const children = (pid) => {
      try {
        return fs
          .readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
          .trim()
          .split(/\s+/)
          .filter(Boolean)
          .map(Number);
      } catch {
        return [];
      }
    };
    const all = [];
    for (let next = children(proc.pid); next.length > 0; next = next.flatMap(children)) all.push(...next);
    for (const pid of all) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* gone already */
      }
    }
  };
  return {
    port,
    hostKey,
    // "type base64" of its host key, as known_hosts holds it.
    hostLine: fs.readFileSync(`${hostKey}.pub`, 'utf8').split(' ').slice(0, 2).join(' '),
    fingerprint: fingerprintOf(`${hostKey}.pub`),
    stop,
    // Stops it and removes its folder.
    close: async () => {
      await stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
    dropSessions,
    log: () => fs.readFileSync(path.join(dir, 'sshd.log'), 'utf8'),
  };
}

// The server's host key as the only trusted one in `sshDir`'s known_hosts.
export function trustServer(sshDir, server) {
  fs.writeFileSync(path.join(sshDir, 'known_hosts'), `[127.0.0.1]:${server.port} ${server.hostLine}\n`);
}

/**
 * A server on this machine for one test, reached with the home's own key (~/.ssh/id_ed25519) and
 * already trusted; the remote side's home is a folder of the test (`remoteHome`, made), so
 * nothing outside it is touched. The test closes `server`.
 */
export async function keyedServer(home) {
  const sshDir = path.join(home.root, '.ssh');
  const clientPub = keygen(path.join(sshDir, 'id_ed25519'), 'ed25519');
  const serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-e2e-sshd-'));
  const remoteHome = path.join(serverDir, 'remote-home');
  fs.mkdirSync(remoteHome, { recursive: true });
  const server = await startSshd(serverDir, [clientPub], [`SetEnv HOME=${remoteHome}`]);
  trustServer(sshDir, server);
  return { server, remoteHome };
}

/** The saved connection to a `keyedServer`, as the learner's form would send it. */
export function keyedConnection(id, server) {
  return {
    id,
    name: 'lab',
    host: '127.0.0.1',
    port: server.port,
    username: os.userInfo().username,
    authMethod: 'key',
    privateKeyPath: '~/.ssh/id_ed25519',
  };
}
