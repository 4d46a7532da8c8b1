// The remote panel as a learner meets it, against a real OpenSSH server on 127.0.0.1 that the
// test starts with its own host key and authorized keys and stops at the end.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, freePort, makeHome, waitFor, waitForReading } from '../lib/app.js';
import { clipboardText } from '../lib/clipboard.js';
import { keyedConnection, keyedServer, keygen, startSshd, trustServer } from '../lib/sshd.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { SCREEN_OF } from '../lib/terminal.js';
import { awayAndBack, newPlainTerminal, openSidePanel, press, withApp } from '../lib/workspace.js';

const PASSPHRASE = 'correct horse';

// A loopback echo server, the far end of a port forward.
function echoServer() {
  const server = net.createServer((socket) => socket.pipe(socket));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({ port: server.address().port, close: () => new Promise((r) => server.close(r)) }),
    );
  });
}

// Sends one line to 127.0.0.1:port: the text that came back, or the connect error's code.
function talk(port, line) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    let got = '';
    const done = (answer) => {
      s.destroy();
      resolve(answer);
    };
    s.setTimeout(10000, () => done(`timeout after ${JSON.stringify(got)}`));
    s.once('connect', () => s.write(`${line}\n`));
    s.on('data', (d) => {
      got += d;
      if (got.endsWith('\n')) done(got.trim());
    });
    s.once('error', (e) => done(e.code));
  });
}

// What the remote panel and its prompts show, read from the page.
function sshView(driver) {
  return driver.executeScript(`
    const q = (sel) => document.querySelector(sel);
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.trim());
    const connectButton = Array.from(document.querySelectorAll('[data-testid="ssh-connection-dialog"] button[type="submit"]'))[0];
    return {
      panel: !!q('[data-testid="ssh-connection-list"]'),
      dialog: !!q('[data-testid="ssh-connection-dialog"]'),
      dialogConnect: connectButton ? connectButton.textContent.trim() : null,
      keys: text('[data-testid="ssh-key-browser"] button'),
      hostKey: q('[data-testid="ssh-host-key-host"]') ? {
        host: q('[data-testid="ssh-host-key-host"]').textContent,
        port: q('[data-testid="ssh-host-key-port"]').textContent,
        fingerprint: q('[data-testid="ssh-host-key-fingerprint"]').textContent,
      } : null,
      password: q('[data-testid="ssh-password-prompt"]')?.textContent ?? null,
      rows: Array.from(document.querySelectorAll('[data-testid="ssh-connection-row"]')).map((r) => ({
        text: r.textContent.trim(), connected: r.dataset.connected === 'true', active: r.getAttribute('aria-current') === 'true',
      })),
      badge: q('[data-testid="ssh-status-badge"]') ? { text: q('[data-testid="ssh-status-badge"]').textContent, status: q('[data-testid="ssh-status-badge"]').dataset.status } : null,
      forwards: !!q('[data-testid="ssh-port-forwards"]'),
      toasts: text('[data-sonner-toast]:not([data-seen])'),
    };`);
}

async function waitView(driver, check, what) {
  return waitForReading(
    () => sshView(driver),
    check,
    what,
    30000,
    async (last) =>
      `last view: ${JSON.stringify(last)}\npage: ${await driver.executeScript('return document.body.innerText.slice(0, 1500)')}`,
  );
}

// Dialogs fade and zoom in and out; clicks and screenshots wait until nothing moves.
async function settle(driver) {
  await waitFor(
    () =>
      driver.executeScript(
        `return document.getAnimations().filter((a) => a.playState === 'running' && !a.effect?.target?.closest?.('[data-sonner-toaster]')).length === 0`,
      ),
    10000,
    'the page to settle',
  );
}

async function markToastsSeen(driver) {
  // Marked, not removed: the toaster owns those nodes.
  await driver.executeScript(
    `document.querySelectorAll('[data-sonner-toast]').forEach((t) => t.setAttribute('data-seen', ''));`,
  );
}

async function byLabel(driver, label) {
  return driver.findElement(
    By.xpath(`//*[@data-testid="ssh-connection-dialog"]//input[@id=//label[normalize-space(.)="${label}"]/@for]`),
  );
}

async function setField(driver, label, value) {
  const input = await byLabel(driver, label);
  await input.click();
  await input.sendKeys(Key.CONTROL, 'a');
  await input.sendKeys(Key.BACK_SPACE);
  if (value !== '') await input.sendKeys(value);
}

async function clickButton(driver, scope, name) {
  await settle(driver);
  const xpath = `//*[@data-testid="${scope}"]//button[normalize-space(.)="${name}" or @aria-label="${name}"]`;
  // A notification over the bottom of the side panel takes the click until it goes, as for a learner.
  await press(driver, By.xpath(xpath), `"${name}" in ${scope}`).catch(async (e) => {
    const html = await driver.executeScript(
      `return document.querySelector('[data-testid="${scope}"]')?.outerHTML.slice(0, 3000) ?? 'no ${scope}'`,
    );
    const view = await sshView(driver).catch((err) => String(err));
    const page = await driver
      .executeScript('return document.body.innerText.slice(0, 1500)')
      .catch((err) => String(err));
    await driver
      .takeScreenshot()
      .then((shot) => saveArtifact(`ssh-no-${name.replace(/\W+/g, '-')}.png`, shot, 'base64'))
      .catch(() => {});
    e.message += `\n${html}\nview: ${JSON.stringify(view)}\npage: ${page}`;
    throw e;
  });
}

async function openNewDialog(driver) {
  await clickButton(driver, 'ssh-connection-list', 'New SSH Connection');
  await waitView(driver, (v) => v.dialog, 'the connection dialog');
}

async function closeDialog(driver) {
  await clickButton(driver, 'ssh-connection-dialog', 'Cancel');
  await waitView(driver, (v) => !v.dialog, 'the dialog to close');
}

// A connect that fails shows "Failed to connect" with the reason and leaves no "Connecting…" behind.
async function expectFailure(driver, reason, what) {
  await markToastsSeen(driver);
  await clickButton(driver, 'ssh-connection-dialog', 'Connect');
  const v = await waitView(
    driver,
    (s) => s.toasts.some((t) => t.startsWith('Failed to connect')) && s.dialogConnect === 'Connect',
    what,
  );
  const toast = v.toasts.find((t) => t.startsWith('Failed to connect'));
  assert.match(toast, reason, what);
  assert.equal(v.hostKey, null);
  assert.equal(v.dialog, true, 'the dialog stays open');
}

describe('the remote panel against a loopback OpenSSH server', () => {
  test(
    'add a connection with a key, trust its host key, connect, disconnect, and the failures a learner meets',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const sshDir = path.join(home.root, '.ssh');
      const clientPub = keygen(path.join(sshDir, 'id_ed25519'), 'ed25519');
      const lockedPub = keygen(path.join(sshDir, 'locked_key'), 'ed25519', PASSPHRASE);
      fs.writeFileSync(path.join(sshDir, 'config'), 'Host *\n  ServerAliveInterval 30\n');
      fs.writeFileSync(path.join(sshDir, 'notes'), 'not a key\n');
      fs.mkdirSync(path.join(sshDir, 'old'));
      const project = path.join(home.root, 'projects', 'remote-lab');
      fs.mkdirSync(project, { recursive: true });
      fs.writeFileSync(path.join(project, 'README.md'), '# lab\n');
      const serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-e2e-sshd-'));
      const server = await startSshd(serverDir, [clientPub, lockedPub]);
      const user = os.userInfo().username;
      const knownHosts = path.join(sshDir, 'known_hosts');
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [['lastProjectPath', project]]);
        });
        await withApp(
          home,
          async ({ driver }) => {
            // The activity bar's "Remote" button opens the side panel on the connections, once the
            // start-up layer over the window has gone.
            await openSidePanel(driver, 'Remote');
            await waitView(driver, (v) => v.panel, 'the remote panel');
            await waitView(driver, (v) => v.rows.length === 0, 'an empty saved list');

            // The dialog, with the key browser listing private keys only.
            await openNewDialog(driver);
            const withKeys = await waitView(driver, (v) => v.keys.length === 2, 'the detected keys');
            assert.deepEqual(withKeys.keys.sort(), ['~/.ssh/id_ed25519', '~/.ssh/locked_key']);
            await setField(driver, 'Connection name', 'loopback');
            await setField(driver, 'Host', '127.0.0.1');
            await setField(driver, 'Port', String(server.port));
            await setField(driver, 'Username', user);
            await setField(driver, 'Private key path', '');
            await clickButton(driver, 'ssh-key-browser', '~/.ssh/id_ed25519');
            assert.equal(
              await (await byLabel(driver, 'Private key path')).getAttribute('value'),
              path.join(sshDir, 'id_ed25519'),
            );
            await settle(driver);
            saveArtifact('ssh-dialog.png', await driver.takeScreenshot(), 'base64');

            // First contact: the host key is shown, and Cancel connects nothing and trusts nothing.
            await clickButton(driver, 'ssh-connection-dialog', 'Connect');
            let v = await waitView(driver, (s) => s.hostKey, 'the host-key prompt');
            assert.deepEqual(v.hostKey, {
              host: '127.0.0.1',
              port: String(server.port),
              fingerprint: server.fingerprint,
            });
            await settle(driver);
            saveArtifact('ssh-host-key.png', await driver.takeScreenshot(), 'base64');
            await clickButton(driver, 'ssh-host-key-prompt', 'Cancel');
            v = await waitView(driver, (s) => !s.hostKey && s.dialogConnect === 'Connect', 'the prompt to close');
            assert.equal(v.badge, null);
            assert.equal(fs.existsSync(knownHosts), false);

            // Trust: connected, saved, active, and the key is in known_hosts.
            await clickButton(driver, 'ssh-connection-dialog', 'Connect');
            await waitView(driver, (s) => s.hostKey, 'the host-key prompt again');
            await clickButton(driver, 'ssh-host-key-prompt', 'Trust and connect');
            v = await waitView(
              driver,
              (s) => !s.dialog && s.rows.length === 1 && s.rows[0].connected && s.badge,
              'the connected row',
            );
            assert.deepEqual(v.rows, [
              { text: `loopback${user}@127.0.0.1:${server.port}`, connected: true, active: true },
            ]);
            assert.deepEqual(v.badge, { text: 'loopback', status: 'connected' });
            assert.equal(v.forwards, true);
            assert.ok(v.toasts.includes('Connected'), JSON.stringify(v.toasts));
            const found = execFileSync('ssh-keygen', ['-F', `[127.0.0.1]:${server.port}`, '-f', knownHosts], {
              encoding: 'utf8',
              timeout: 10000,
            });
            assert.ok(found.includes(server.hostLine), found);
            const live = (await call(driver, 'ssh_list_connections')).ok;
            assert.deepEqual(
              live.map((c) => [c.config.name, c.status]),
              [['loopback', 'connected']],
            );
            await settle(driver);
            saveArtifact('ssh-connected.png', await driver.takeScreenshot(), 'base64');

            // Disconnect from the row, then connect again from it: the key is known now, no prompt.
            await markToastsSeen(driver);
            await clickButton(driver, 'ssh-connection-list', 'Disconnect');
            v = await waitView(driver, (s) => !s.rows[0].connected && !s.badge, 'the disconnected row');
            assert.equal(v.forwards, false);
            assert.deepEqual((await call(driver, 'ssh_list_connections')).ok, []);
            await clickButton(driver, 'ssh-connection-list', 'Connect');
            v = await waitView(driver, (s) => s.rows[0]?.connected && s.badge, 'the row connected again');
            assert.equal(v.hostKey, null);
            await clickButton(driver, 'ssh-connection-list', 'Disconnect');
            await waitView(driver, (s) => !s.rows[0].connected && !s.badge, 'the row disconnected again');

            // An encrypted key asks for its passphrase; the answer connects.
            await openNewDialog(driver);
            await setField(driver, 'Connection name', 'locked');
            await setField(driver, 'Private key path', '~/.ssh/locked_key');
            await clickButton(driver, 'ssh-connection-dialog', 'Connect');
            v = await waitView(driver, (s) => s.password, 'the passphrase prompt');
            assert.match(v.password, /^Enter passphrase for key/);
            assert.match(v.password, new RegExp(`${user}@127\\.0\\.0\\.1:${server.port}`));
            const field = await driver.findElement(By.css('[data-testid="ssh-password-prompt"] input'));
            await field.sendKeys(PASSPHRASE, Key.ENTER);
            v = await waitView(driver, (s) => !s.dialog && s.badge?.text === 'locked', 'the locked key connected');
            assert.equal(v.password, null);
            await clickButton(driver, 'ssh-connection-list', 'Disconnect');
            await waitView(driver, (s) => !s.badge, 'locked disconnected');

            // Bad input: each gives a clear message and no stuck "Connecting…".
            await openNewDialog(driver);
            await setField(driver, 'Host', 'no-such-host.invalid');
            await expectFailure(driver, /no-such-host\.invalid|resolve|Name or service|host/i, 'an unknown host');
            await setField(driver, 'Host', '127.0.0.1');
            await setField(driver, 'Port', 'twenty-two');
            await expectFailure(driver, /port 0/, 'a port of text');
            await setField(driver, 'Port', String(server.port));
            await setField(driver, 'Private key path', sshDir);
            await expectFailure(driver, /Failed to load key .*: .*directory/i, 'a key path that is a folder');

            // The server's key changed since it was trusted: refused, and known_hosts is kept.
            const otherPub = keygen(path.join(serverDir, 'other_host'), 'ed25519');
            const trusted = fs.readFileSync(knownHosts, 'utf8');
            const forged = trusted.replace(/ssh-ed25519 \S+/, otherPub.split(' ').slice(0, 2).join(' '));
            fs.writeFileSync(knownHosts, forged);
            await setField(driver, 'Private key path', '~/.ssh/id_ed25519');
            await expectFailure(driver, /does not match the one in known_hosts/, 'a changed host key');
            assert.equal(fs.readFileSync(knownHosts, 'utf8'), forged);
            await closeDialog(driver);
            assert.deepEqual((await call(driver, 'ssh_list_connections')).ok, []);
          },
          server.log,
        );
      } finally {
        await server.close();
        home.cleanup();
      }
    },
  );

  test(
    'testing with an encrypted key asks for its passphrase; a session the server ends turns the badge red',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const sshDir = path.join(home.root, '.ssh');
      const lockedPub = keygen(path.join(sshDir, 'locked_key'), 'ed25519', PASSPHRASE);
      const serverDir = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-e2e-sshd-'));
      const server = await startSshd(serverDir, [lockedPub]);
      trustServer(sshDir, server);
      const user = os.userInfo().username;
      const project = path.join(home.root, 'projects', 'lab');
      fs.mkdirSync(project, { recursive: true });
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', project],
            ['previewOpen', 'false'],
          ]);
        });
        await withApp(
          home,
          async ({ driver }) => {
            await openSidePanel(driver, 'Remote');
            await waitView(driver, (v) => v.panel, 'the remote panel');
            await openNewDialog(driver);
            await setField(driver, 'Connection name', 'locked');
            await setField(driver, 'Host', '127.0.0.1');
            await setField(driver, 'Port', String(server.port));
            await setField(driver, 'Username', user);
            await setField(driver, 'Private key path', '~/.ssh/locked_key');

            // Test asks for the passphrase as Connect does, instead of answering "Connection failed".
            await markToastsSeen(driver);
            await clickButton(driver, 'ssh-connection-dialog', 'Test');
            let v = await waitView(driver, (s) => s.password || s.toasts.length > 0, 'the passphrase prompt of Test');
            assert.deepEqual(v.toasts, []);
            assert.match(v.password, /^Enter passphrase for key/);
            await settle(driver);
            saveArtifact('ssh-test-passphrase.png', await driver.takeScreenshot(), 'base64');
            await (
              await driver.findElement(By.css('[data-testid="ssh-password-prompt"] input'))
            ).sendKeys(PASSPHRASE, Key.ENTER);
            v = await waitView(driver, (s) => !s.password && s.toasts.length > 0, 'the test result');
            assert.deepEqual(v.toasts, ['Connection successful']);

            await clickButton(driver, 'ssh-connection-dialog', 'Connect');
            await waitView(driver, (s) => s.password, 'the passphrase prompt of Connect');
            await (
              await driver.findElement(By.css('[data-testid="ssh-password-prompt"] input'))
            ).sendKeys(PASSPHRASE, Key.ENTER);
            v = await waitView(driver, (s) => !s.dialog && s.rows[0]?.connected && s.badge, 'connected');
            assert.deepEqual(v.badge, { text: 'locked', status: 'connected' });

            // The server ends the session: the badge and the row show it without any click.
            server.dropSessions();
            v = await waitView(
              driver,
              (s) => s.badge?.status === 'disconnected' && !s.rows[0].connected,
              'the badge to turn red',
            );
            assert.deepEqual(v.badge, { text: 'locked', status: 'disconnected' });
            assert.deepEqual(
              (
                await call(driver, 'ssh_connection_status', {
                  connectionId: (await call(driver, 'ssh_list_connections')).ok[0].id,
                })
              ).ok.status,
              'disconnected',
            );
            await settle(driver);
            saveArtifact('ssh-session-ended.png', await driver.takeScreenshot(), 'base64');
          },
          server.log,
        );
      } finally {
        await server.close();
        home.cleanup();
      }
    },
  );

  test(
    'a remote terminal tab, a remote file beside the local file of the same path, a port forward, then disconnect',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const { server, remoteHome } = await keyedServer(home);
      fs.mkdirSync(path.join(remoteHome, 'site'), { recursive: true });
      // The server is this machine: the local project is the remote folder, so one path names
      // a local file and a remote one.
      const project = path.join(remoteHome, 'site');
      const remoteFile = path.join(remoteHome, 'site', 'notes.txt');
      fs.writeFileSync(remoteFile, 'first line\n');
      const remoteView = (driver) =>
        driver.executeScript(`
      const active = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
      return {
        terms: Array.from(document.querySelectorAll('[data-testid="xterm-panel"]')).map((p) => p.dataset.termId),
        active: active?.dataset.termId ?? null,
        output: (${SCREEN_OF}(active)?.rows ?? []).join('\\n'),
        entries: Array.from(document.querySelectorAll('[data-testid="ssh-remote-entry"]')).map((e) => e.textContent.trim()),
        editorTab: document.querySelector('[data-testid="editor-tab"][aria-selected="true"]')?.dataset.path ?? null,
        dirty: Array.from(document.querySelectorAll('[data-testid="editor-tab"]')).some((e) => e.dataset.dirty === 'true'),
        focused: !!document.activeElement?.closest('.cm-content'),
        editorTabs: Array.from(document.querySelectorAll('[data-testid="editor-tab"]')).map((e) => ({
          path: e.dataset.path, connection: e.dataset.connection ?? null, detached: e.dataset.detached ?? null,
          dirty: e.dataset.dirty === 'true', selected: e.getAttribute('aria-selected') === 'true',
        })),
        editorText: document.querySelector('[data-testid="code-editor"] .cm-content')?.innerText ?? null,
        readOnly: document.querySelector('[data-testid="code-editor"]')?.dataset.readonly ?? null,
        detachedNote: document.querySelector('[data-testid="editor-remote-detached"]')?.textContent ?? null,
        forwards: Array.from(document.querySelectorAll('[data-testid="ssh-forward-row"]')).map((e) => e.textContent.trim()),
        noForwards: document.querySelector('[data-testid="ssh-port-forwards"]')?.textContent.includes('No active forwards') ?? null,
        toasts: Array.from(document.querySelectorAll('[data-sonner-toast]:not([data-seen])')).map((e) => e.textContent.trim()),
      };`);
      const until = (driver, check, what) =>
        waitForReading(
          () => remoteView(driver),
          check,
          what,
          30000,
          (last) => `last: ${JSON.stringify(last)}`,
        );
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', project],
            ['previewOpen', 'false'],
          ]);
          const saved = await call(driver, 'ssh_save_connection', { config: keyedConnection('e2e-remote', server) });
          assert.equal(saved.err, undefined, saved.err);
        });
        await withApp(
          home,
          async ({ driver }) => {
            await openSidePanel(driver, 'Remote');
            await waitView(driver, (v) => v.rows.length === 1, 'the saved row');
            const local = await until(driver, (v) => v.terms.length === 1, 'the local terminal');
            await clickButton(driver, 'ssh-connection-list', 'Connect');
            await waitView(driver, (v) => v.rows[0].connected && v.badge, 'connected');

            // The remote tree starts at the remote home; a folder opens on a click.
            await until(driver, (v) => v.entries.includes('site'), 'the remote home listed');
            await clickButton(driver, 'ssh-remote-files', 'site');
            await until(driver, (v) => v.entries.includes('notes.txt'), 'the folder opened');
            await settle(driver);
            saveArtifact('ssh-remote-explorer.png', await driver.takeScreenshot(), 'base64');

            // A new terminal tab opens on the active connection; real key events reach the remote shell.
            await newPlainTerminal(driver);
            let v = await until(
              driver,
              (s) => s.terms.length === 2 && s.active?.startsWith('ssh-term-'),
              'the remote tab',
            );
            const remoteId = v.active;
            assert.ok(!local.terms[0].startsWith('ssh-term-'));
            // Keys typed before the emulator has the focus would go to the menu's button instead.
            await waitFor(
              async () => {
                const screen = await driver.findElement(
                  By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'),
                );
                await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
                return driver.executeScript(
                  `return !!document.activeElement?.closest('[data-testid="xterm-panel"][aria-hidden="false"]')`,
                );
              },
              20000,
              'the remote terminal focused',
            );
            await driver
              .actions()
              .sendKeys('echo remote-$((6*7)) $HOME' + Key.ENTER)
              .perform();
            await until(
              driver,
              (s) => new RegExp(`^remote-42 ${remoteHome}$`, 'm').test(s.output),
              'the remote answer',
            );
            saveArtifact('ssh-remote-terminal.png', await driver.takeScreenshot(), 'base64');

            // A remote program's copy request (OSC 52) sets the clipboard here, and Shift+Enter
            // reaches the remote program as ESC CR, Enter as CR.
            await driver
              .actions()
              .sendKeys(`printf '\\e]52;c;%s\\a' "$(printf remote-copy-$((6*7)) | base64)"` + Key.ENTER)
              .perform();
            await waitFor(() => clipboardText() === 'remote-copy-42', 10000, 'the clipboard set from the remote host');
            await driver
              .actions()
              .sendKeys(
                `stty raw -echo; echo RAW''READ; head -c3 | od -An -tx1 | sed 's/^/REMOTE-KEYS:/'; stty sane` +
                  Key.ENTER,
              )
              .perform();
            await until(driver, (s) => /^\s*RAWREAD\s*$/m.test(s.output), 'the remote raw read');
            await driver
              .actions()
              .keyDown(Key.SHIFT)
              .sendKeys(Key.ENTER)
              .keyUp(Key.SHIFT)
              .sendKeys(Key.ENTER)
              .perform();
            await until(driver, (s) => /REMOTE-KEYS: 1b 0d 0d$/m.test(s.output), 'the keys read on the remote host');

            // The remote file opens in the editor; typing and Ctrl+S write it over the connection.
            // The focused emulator's cursor blinks for ever, so no waiting for the page to settle here.
            await press(driver, '[data-testid="ssh-remote-entry"][data-path$="/notes.txt"]', 'the remote notes.txt');
            await until(driver, (s) => s.editorTab === remoteFile && s.focused, 'the remote file in the editor');
            await driver.actions().sendKeys('typed over ssh', Key.ENTER).perform();
            await until(driver, (s) => s.dirty, 'the dirty tab');
            await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
            await until(driver, (s) => !s.dirty, 'the save');
            await waitFor(
              () => fs.readFileSync(remoteFile, 'utf8') === 'typed over ssh\nfirst line\n',
              10000,
              'the file on disk',
            );
            saveArtifact('ssh-remote-editor.png', await driver.takeScreenshot(), 'base64');

            // Changed on the server by another program: no watcher looks at a remote folder, so the
            // clean remote tab takes the new text when the window gets the focus back; and again.
            await awayAndBack(() => execFileSync('sed', ['-i', '$a from the server', remoteFile]));
            await until(
              driver,
              (s) => s.editorText?.trim() === 'typed over ssh\nfirst line\nfrom the server' && !s.dirty,
              'the remote tab following the server',
            );
            await awayAndBack(() => execFileSync('sed', ['-i', '/from the server/d', remoteFile]));
            await until(
              driver,
              (s) => s.editorText?.trim() === 'typed over ssh\nfirst line' && !s.dirty && s.focused,
              'the remote tab following the server again',
            );

            // Unsaved remote text, then the local file of the same path: two tabs, each its own text.
            await driver.actions().sendKeys('draft ').perform();
            await until(driver, (s) => s.dirty, 'the unsaved remote draft');
            await openSidePanel(driver, 'Files');
            await press(
              driver,
              `[data-testid="tree-node"][data-path="${remoteFile}"] [data-testid="file-entry"]`,
              'the local notes.txt',
            );
            v = await until(
              driver,
              (s) => s.editorTabs.length === 2 && s.editorTabs[1].selected && s.editorText !== null,
              'the local tab beside the remote one',
            );
            assert.deepEqual(v.editorTabs, [
              { path: remoteFile, connection: 'e2e-remote', detached: 'false', dirty: true, selected: false },
              { path: remoteFile, connection: null, detached: null, dirty: false, selected: true },
            ]);
            assert.equal(v.editorText.trim(), 'typed over ssh\nfirst line');
            await openSidePanel(driver, 'Remote');
            await waitView(driver, (s) => s.forwards, 'the port-forward panel');

            // A forward made in the panel by typing its ports reaches the echo server through the local port.
            const echo = await echoServer();
            try {
              const localPort = await freePort();
              await clickButton(driver, 'ssh-port-forwards', 'Start forward');
              for (const [label, value] of [
                ['Local port', localPort],
                ['Remote port', echo.port],
              ]) {
                const input = await driver.findElement(
                  By.css(`[data-testid="ssh-port-forwards"] input[aria-label="${label}"]`),
                );
                await input.click();
                await input.sendKeys(Key.CONTROL, 'a');
                await input.sendKeys(Key.BACK_SPACE, String(value));
              }
              await markToastsSeen(driver);
              await clickButton(driver, 'ssh-port-forwards', 'Start');
              // The list is refreshed before the notification shows.
              v = await until(driver, (s) => s.forwards.length === 1 && s.toasts.length > 0, 'the forward listed');
              assert.deepEqual(v.forwards, [`:${localPort} → localhost:${echo.port}`]);
              assert.deepEqual(v.toasts, [`Port ${localPort} → ${echo.port}`]);
              const live = (await call(driver, 'ssh_list_forwards')).ok;
              assert.deepEqual(
                live.map((f) => [f.localPort, f.remoteHost, f.remotePort]),
                [[localPort, 'localhost', echo.port]],
              );
              assert.equal(await talk(localPort, 'through the tunnel'), 'through the tunnel');
              await settle(driver);
              saveArtifact('ssh-port-forward.png', await driver.takeScreenshot(), 'base64');

              await clickButton(driver, 'ssh-port-forwards', 'Stop forward');
              v = await until(driver, (s) => s.forwards.length === 0 && s.noForwards, 'the forward removed');
              assert.deepEqual((await call(driver, 'ssh_list_forwards')).ok, []);
              await waitFor(
                async () => (await talk(localPort, 'gone?')) === 'ECONNREFUSED',
                10000,
                'the local port closed',
              );
            } finally {
              await echo.close();
            }

            // Disconnect ends the remote tab: its exit line shows; the local tab lives on.
            await press(
              driver,
              '[data-testid="ssh-connection-list"] button[aria-label="Disconnect"]',
              "the row's Disconnect",
            );
            await waitView(driver, (s) => !s.rows[0].connected && !s.badge, 'disconnected');
            v = await until(
              driver,
              (s) => s.active === remoteId && s.output.includes('[Process exited]'),
              'the remote tab exited',
            );
            const dots = await driver.executeScript(
              `return Array.from(document.querySelectorAll('[data-testid="terminal-dot"]')).map((d) => d.getAttribute('title'))`,
            );
            assert.ok(dots.includes('Process exited'), JSON.stringify(dots));
            assert.equal(v.terms.length, 2, 'the tab stays, marked exited');

            // The remote editor tab stays with its unsaved draft, marked and read-only; a save is refused.
            await press(driver, '[data-testid="editor-tab"][data-connection="e2e-remote"]', 'the remote editor tab');
            v = await until(
              driver,
              (s) => s.editorTabs[0]?.selected && s.readOnly === 'true',
              'the remote tab read-only',
            );
            assert.deepEqual(v.editorTabs[0], {
              path: remoteFile,
              connection: 'e2e-remote',
              detached: 'true',
              dirty: true,
              selected: true,
            });
            assert.match(v.detachedNote, /^Disconnected from lab: read-only/);
            const draft = v.editorText;
            assert.match(draft, /^typed over ssh\ndraft first line/);
            await press(driver, '[data-testid="code-editor"] .cm-content', 'the editor');
            await until(driver, (s) => s.focused, 'the read-only view focused');
            await driver.actions().sendKeys('lost?').perform();
            await markToastsSeen(driver);
            await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
            v = await until(
              driver,
              (s) => s.toasts.some((t) => t.includes('Connect again to save it')),
              'the refused save',
            );
            assert.equal(v.editorText, draft, 'keys change nothing in a read-only tab');
            assert.equal(fs.readFileSync(remoteFile, 'utf8'), 'typed over ssh\nfirst line\n');
            saveArtifact('ssh-editor-disconnected.png', await driver.takeScreenshot(), 'base64');

            // Connected again under the same id, the tab takes edits and its draft saves over SSH.
            // The focused editor's cursor blinks, so this click does not wait for the page to settle.
            await press(
              driver,
              '[data-testid="ssh-connection-list"] button[aria-label="Connect"]',
              "the row's Connect",
            );
            await until(
              driver,
              (s) => s.editorTabs[0]?.detached === 'false' && s.readOnly === 'false' && !s.detachedNote,
              'the tab live again',
            );
            await press(driver, '[data-testid="code-editor"] .cm-content', 'the editor');
            await until(driver, (s) => s.focused, 'the view focused again');
            await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
            await until(driver, (s) => !s.editorTabs[0].dirty, 'the draft saved');
            assert.equal(fs.readFileSync(remoteFile, 'utf8'), 'typed over ssh\ndraft first line\n');
          },
          server.log,
        );
      } finally {
        await server.close();
        home.cleanup();
      }
    },
  );
});
