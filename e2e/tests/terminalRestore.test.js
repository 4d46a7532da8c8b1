// A project's terminal tabs across project switches with an SSH connection up, a quit and a
// SIGTERM: the same tabs come back, once each, each with its own screen. The remote end is a real
// OpenSSH server on 127.0.0.1; the assistant is a stand-in program on PATH under its real name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, makeHome, running, waitFor, waitForReading } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { keyedConnection, keyedServer } from '../lib/sshd.js';
import {
  newPlainTerminal,
  openAppMenu,
  openSidePanel,
  press,
  runTypedInShownTerminal,
  windowGeometry,
  withApp,
  xdotool,
} from '../lib/workspace.js';

// Answers the version probe, then is an interactive shell that says what it stands for.
const FAKE_CLAUDE = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "1.0.0 (Claude Code)"; exit 0; fi
echo "stand-in assistant ready"
exec /bin/bash --noprofile --norc -i
`;

function view(driver) {
  return driver.executeScript(`
    const shown = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
    return {
      project: document.querySelector('[data-testid="project-switcher"]')?.textContent.trim() ?? null,
      tabs: Array.from(document.querySelectorAll('[data-testid="terminal-row"]')).map((r) => ({
        id: r.dataset.tabId,
        label: r.querySelector('[data-testid="terminal-tab"]')?.textContent.trim() ?? '',
      })),
      panels: Array.from(document.querySelectorAll('[data-testid="xterm-panel"]')).map((p) => p.dataset.termId),
      shown: shown?.dataset.termId ?? null,
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      badge: document.querySelector('[data-testid="ssh-status-badge"]')?.dataset.status ?? null,
      menu: Array.from(document.querySelectorAll('[data-testid="new-terminal-menu"] button')).map((b) => b.textContent.trim()),
      menuNote: document.querySelector('[data-testid="assistants-after-disconnect"]')?.textContent ?? null,
    };`);
}

const until = (driver, check, what, deadlineMs = 30000) =>
  waitForReading(
    () => view(driver),
    check,
    what,
    deadlineMs,
    (last) => `last: ${JSON.stringify({ ...last, output: last?.output.slice(-300) })}`,
  );

// The tab list once it has stopped changing (eight readings in a row alike): a restore that adds
// tabs does so within a moment of the switch.
async function settledTabs(driver, project) {
  let last = '';
  let same = 0;
  return until(
    driver,
    (v) => {
      const now = JSON.stringify([v.project, v.tabs]);
      same = now === last ? same + 1 : 0;
      last = now;
      return v.project === project && v.tabs.length > 0 && same >= 8;
    },
    `${project}'s tabs to settle`,
  );
}

const kindsOf = (v) => v.tabs.map((t) => [t.label, t.id.startsWith('ssh-term-') ? 'remote' : 'local']);

async function switchTo(driver, name) {
  await press(driver, '[data-testid="project-switcher"]', 'the project switcher');
  await press(driver, By.xpath(`//*[@role="dialog"]//button[normalize-space(.)="${name}"]`), `the recent ${name}`);
  return settledTabs(driver, name);
}

async function connect(driver) {
  await openSidePanel(driver, 'Remote');
  await press(driver, '[data-testid="ssh-connection-list"] button[aria-label="Connect"]', "the row's Connect");
  await until(driver, (v) => v.badge === 'connected', 'connected');
}

async function showTab(driver, id) {
  await press(driver, `[data-testid="terminal-row"][data-tab-id="${id}"]`, `the tab ${id}`);
  return until(driver, (v) => v.shown === id, `the tab ${id} shown`);
}

async function activeRows(driver, folder) {
  const { ok } = await call(driver, 'db_list_projects');
  const id = ok.find((p) => p.path === folder)?.id;
  return id ? (await call(driver, 'db_list_sessions', { projectId: id })).ok : [];
}

// Each tab runs a line of its own; then each tab's screen shows its own line and no other's.
async function expectOwnScreens(driver, tabs) {
  const marks = tabs.map((tab, i) => `own-screen-${i}-${tab.id.replace(/\W/g, '')}`);
  for (const [i, tab] of tabs.entries()) {
    await showTab(driver, tab.id);
    await runTypedInShownTerminal(driver, marks[i], `the line typed in ${tab.label} (${tab.id})`);
  }
  for (const [i, tab] of tabs.entries()) {
    const v = await showTab(driver, tab.id);
    const shownMarks = marks.filter((m) => new RegExp(`^${m}$`, 'm').test(v.output));
    assert.deepEqual(shownMarks, [marks[i]], `the screen of ${tab.label} (${tab.id})`);
  }
}

describe('terminal tabs come back once each', () => {
  test(
    "switch projects twice with an SSH connection up, then the menu's Quit; again, then lose the connection and SIGTERM: the same tabs, once each, each its own screen",
    { timeout: 420000 },
    async () => {
      const home = makeHome();
      const bin = path.join(home.root, 'bin');
      fs.mkdirSync(bin, { recursive: true });
      fs.writeFileSync(path.join(bin, 'claude'), FAKE_CLAUDE, { mode: 0o755 });
      home.env.PATH = `${bin}:${process.env.PATH}`;
      const { server } = await keyedServer(home);
      const alpha = path.join(home.root, 'projects', 'alpha');
      const beta = path.join(home.root, 'projects', 'beta');
      for (const dir of [alpha, beta]) {
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, 'README.md'), `# ${path.basename(dir)}\n`);
      }
      const alphaTabs = [
        ['Terminal', 'local'],
        ['Claude Code', 'local'],
        ['Terminal', 'remote'],
      ];

      // Back in alpha after beta and alpha again, twice: alpha's tabs and beta's one, each once.
      const switchTwice = async (driver) => {
        for (let round = 0; round < 2; round++) {
          const inBeta = await switchTo(driver, 'beta');
          assert.deepEqual(kindsOf(inBeta), [...alphaTabs, ['Terminal', 'remote']], `in beta, round ${round + 1}`);
          const back = await switchTo(driver, 'alpha');
          assert.deepEqual(kindsOf(back), [...alphaTabs, ['Terminal', 'remote']], `back in alpha, round ${round + 1}`);
          assert.deepEqual(
            back.panels,
            back.tabs.map((t) => t.id),
            'one view per tab',
          );
        }
        const rows = await activeRows(driver, alpha);
        assert.deepEqual(
          rows.map((r) => [r.label, r.command, r.cwd?.startsWith('ssh://') ? 'remote' : r.cwd]),
          [
            ['Terminal', null, alpha],
            ['Claude Code', 'claude', alpha],
            ['Terminal', null, 'remote'],
          ],
          "alpha's saved tabs",
        );
      };

      // A start: alpha's local tabs at once, its remote one once the connection is up.
      const restoredAlpha = async (driver, after) => {
        const first = await settledTabs(driver, 'alpha');
        assert.deepEqual(kindsOf(first), alphaTabs.slice(0, 2), `alpha's tabs after ${after}`);
        await showTab(driver, first.tabs[1].id);
        await until(driver, (v) => v.output.includes('stand-in assistant ready'), 'the assistant running again');
        await connect(driver);
        const all = await until(driver, (v) => v.tabs.length === 3, "alpha's remote tab back");
        assert.deepEqual(kindsOf(all), alphaTabs, `alpha's tabs with the connection up, after ${after}`);
        return all;
      };

      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', alpha],
            ['previewOpen', 'false'],
            ['onboardingComplete', 'true'],
          ]);
          for (const dir of [beta, alpha])
            assert.equal(
              (await call(driver, 'db_get_or_create_project', { name: path.basename(dir), path: dir })).err,
              undefined,
            );
          const saved = await call(driver, 'ssh_save_connection', {
            config: keyedConnection('e2e-lab', server),
          });
          assert.equal(saved.err, undefined, saved.err);
        });

        // The first run: a shell, the assistant, a remote shell; then the switches and a quit.
        await withApp(
          home,
          async (app) => {
            const { driver } = app;
            await settledTabs(driver, 'alpha');
            await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
            await until(driver, (v) => v.menu.includes('Claude Code'), 'the assistant in the menu');
            await press(
              driver,
              By.xpath('//*[@data-testid="new-terminal-menu"]//button[normalize-space(.)="Claude Code"]'),
              "the menu's Claude Code",
            );
            await until(
              driver,
              (v) => v.tabs.length === 2 && v.output.includes('stand-in assistant ready'),
              'the assistant tab',
            );
            await connect(driver);

            // With the connection up the menu offers the remote shell, and no assistant under its name.
            await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
            const menu = await until(driver, (v) => v.menu.length > 0, 'the menu');
            assert.deepEqual(menu.menu, ['Terminal']);
            assert.match(menu.menuNote, /once you disconnect from lab/);
            await driver.actions().sendKeys(Key.ESCAPE).perform();
            await until(driver, (v) => v.menu.length === 0, 'the menu to close');
            await newPlainTerminal(driver);
            const three = await until(
              driver,
              (v) => v.tabs.length === 3 && v.shown?.startsWith('ssh-term-'),
              'the remote tab',
            );
            assert.deepEqual(kindsOf(three), alphaTabs);

            await switchTwice(driver);
            await expectOwnScreens(driver, (await view(driver)).tabs);
            saveArtifact('terminal-restore-switched.png', await driver.takeScreenshot(), 'base64');

            // The menu's Quit ("Moriv" is the menu bar's first title, Quit its last item).
            const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
            await openAppMenu(windowGeometry(win));
            xdotool('key', 'Up');
            xdotool('key', 'Return');
            await waitFor(() => !running(app.pid), 30000, "the app to end on the menu's Quit");
            // The app's last lines can still be in the pipe when it is seen gone: the synchronous
            // xdotool calls above kept this process from reading them.
            await waitFor(() => /Menu event: quit/.test(app.log()), 10000, 'the Quit in the log').catch(() =>
              assert.match(app.log(), /Menu event: quit/),
            );
          },
          server.log,
        );

        // Started again after the quit: the same tabs; the same switches, with the connection up and
        // then lost; then a SIGTERM.
        await withApp(
          home,
          async (app) => {
            const { driver } = app;
            await restoredAlpha(driver, 'a quit');
            await switchTwice(driver);
            await expectOwnScreens(driver, (await view(driver)).tabs);
            // The server ends the session: the remote tabs stay, exited, through two more switches.
            server.dropSessions();
            await until(driver, (v) => v.badge === 'disconnected', 'the connection lost');
            await switchTwice(driver);
            assert.ok(app.pid, 'the app process is known');
            process.kill(app.pid, 'SIGTERM');
            await waitFor(() => !running(app.pid), 30000, 'the app to end on SIGTERM');
          },
          server.log,
        );

        await withApp(
          home,
          async ({ driver }) => {
            const all = await restoredAlpha(driver, 'a SIGTERM');
            await expectOwnScreens(driver, all.tabs);
            saveArtifact('terminal-restore-after-sigterm.png', await driver.takeScreenshot(), 'base64');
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
