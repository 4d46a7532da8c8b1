// A background tab's process ends while the window is withdrawn: the page sees itself hidden and
// the desktop gets "Moriv" / "Process finished: <label>" on the session bus: the real
// notification-daemon serves it (WebKit asks a server for its capabilities before it notifies),
// and dbus-monitor reads the call on its way there.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { storeSettings } from '../lib/page.js';
import { newPlainTerminal, withApp } from '../lib/workspace.js';

const NOTIFY_DAEMON = '/usr/lib/notification-daemon/notification-daemon';
const haveTools =
  ['dbus-monitor', 'xdotool'].every((t) => spawnSync('sh', ['-c', `command -v ${t}`]).status === 0) &&
  fs.existsSync(NOTIFY_DAEMON) &&
  !!process.env.DBUS_SESSION_BUS_ADDRESS;

const shownOutput = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="terminal-output"]')?.textContent ?? ''`);

describe('the process-finished notification', () => {
  test(
    'a background tab ending while the window is withdrawn notifies the desktop',
    { skip: !haveTools && 'needs dbus-monitor, xdotool, notification-daemon and a session bus', timeout: 180000 },
    async () => {
      const home = makeHome();
      const dir = path.join(home.root, 'projects', 'notify');
      fs.mkdirSync(dir, { recursive: true });
      execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
      const monitor = spawn(
        'dbus-monitor',
        ['--session', "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
        { stdio: ['ignore', 'pipe', 'ignore'] },
      );
      let seen = '';
      monitor.stdout.on('data', (d) => {
        seen += d;
      });
      const daemon = spawn(NOTIFY_DAEMON, [], { stdio: 'ignore' });
      try {
        await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
        await withApp(home, async ({ driver }) => {
          await waitFor(async () => /[$#] ?$/.test((await shownOutput(driver)).trimEnd()), 20000, 'the first prompt');
          // Allowed from the start: a request is taken only during a click, and the process may end
          // long after the last one.
          assert.equal(await driver.executeScript('return Notification.permission'), 'granted');
          const label = await driver.executeScript(
            `return document.querySelector('[data-testid="terminal-tab"]').textContent`,
          );
          // The first tab's shell ends once the test says so, after the window is withdrawn: a fixed
          // sleep could run out first on a loaded machine, and a process ending in a shown window
          // does not notify.
          const go = path.join(home.root, 'go');
          const screen = await driver.findElement(
            By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'),
          );
          await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
          await driver
            .actions()
            .sendKeys(`until [ -e '${go}' ]; do sleep 0.2; done; exit` + Key.ENTER)
            .perform();
          await waitFor(async () => (await shownOutput(driver)).includes('done; exit'), 20000, 'the command echoed');
          await newPlainTerminal(driver);
          await waitFor(
            async () => (await driver.findElements(By.css('[data-testid="terminal-row"]'))).length === 2,
            10000,
            'the second tab',
          );

          // The name search ignores case, and GTK's unmapped leader window is called "moriv".
          const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Moriv$'], { encoding: 'utf8' })
            .trim()
            .split('\n')[0];
          execFileSync('xdotool', ['windowunmap', window]);
          await waitFor(
            () => driver.executeScript('return document.visibilityState === "hidden"'),
            10000,
            'the page to be hidden',
          );
          fs.writeFileSync(go, '');
          await waitFor(() => seen.includes('Process finished'), 30000, 'a Notify call');
          assert.match(seen, /string "Moriv"/);
          assert.ok(seen.includes(`string "Process finished: ${label}"`), seen);
          execFileSync('xdotool', ['windowmap', window]);
          await waitFor(
            () => driver.executeScript('return document.visibilityState === "visible"'),
            10000,
            'the page shown again',
          );
        });
      } finally {
        monitor.kill();
        daemon.kill();
        home.cleanup();
      }
    },
  );
});
