// How a local terminal's output reaches the page, in the real app: through the back end's
// loopback socket when it runs, and through the app scheme when it does not (MORIV_BYTE_SOCKET=0).
// Either way a flood of numbered lines ends in order, with its marker after the last line; the
// socket's connection goes with its tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { storeSettings, waitForMainShown } from '../lib/page.js';
import { focusShownTerminal, waitScreen, waitTerminal } from '../lib/terminal.js';
import { typeKeys, withApp } from '../lib/workspace.js';

const LINES = 120000;

// Connections established to this loopback port, counted on the server's side (/proc/net/tcp:
// local address 127.0.0.1 in hex, state 01).
function establishedTo(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  return fs
    .readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .map((l) => l.trim().split(/\s+/))
    .filter((f) => f[1] === local && f[3] === '01').length;
}

async function flood(driver) {
  await focusShownTerminal(driver);
  await typeKeys(driver, `seq -f 'line-%g' 1 ${LINES}; echo flood-end-$((6*7))\n`);
  // The last rows drawn: the last numbered lines, each one more than the row before, then the marker.
  const screen = await waitScreen(driver, (s) => s.rows.some((r) => r === 'flood-end-42'), 'the flood to end', 120000);
  const end = screen.rows.indexOf('flood-end-42');
  const numbered = screen.rows.slice(0, end).filter((r) => /^line-\d+$/.test(r));
  assert.ok(numbered.length >= 10, `numbered rows before the marker: ${JSON.stringify(screen.rows)}`);
  const numbers = numbered.map((r) => Number(r.slice(5)));
  assert.equal(numbers[numbers.length - 1], LINES);
  numbers.forEach((n, i) => i === 0 || assert.equal(n, numbers[i - 1] + 1, `row after line-${numbers[i - 1]}`));
  const view = await waitTerminal(driver, () => true, 'the view');
  assert.deepEqual(view.errors, []);
}

describe('terminal output transport', () => {
  const cases = [
    { name: 'through the loopback socket', env: {}, socket: true },
    { name: 'through the app scheme when there is no socket', env: { MORIV_BYTE_SOCKET: '0' }, socket: false },
  ];
  for (const c of cases)
    test(c.name, { timeout: 240000 }, async () => {
      const home = makeHome();
      const dir = path.join(home.root, 'projects', 'transport');
      fs.mkdirSync(dir, { recursive: true });
      execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
      await withApp(home, ({ driver }) =>
        storeSettings(driver, [
          ['lastProjectPath', dir],
          ['previewOpen', 'false'],
        ]),
      );
      const app = await launch(home, c.env);
      try {
        const { driver } = app;
        await waitForMainShown(driver);
        const address = (await call(driver, 'byte_stream_socket')).ok;
        if (!c.socket) assert.equal(address, '');
        else assert.match(address, /^ws:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
        const port = c.socket ? Number(/:(\d+)\//.exec(address)[1]) : 0;

        await waitTerminal(driver, (v) => v.tabs.length === 1 && /[$#] ?$/.test(v.output.trimEnd()), 'a prompt', 30000);
        if (c.socket) await waitFor(() => establishedTo(port) >= 1, 20000, "the tab's socket");
        // Output that no byte stream takes comes as events: the flood must not.
        await driver.executeScript(`window.__eventChars = 0;
          window.__MORIV_IPC__.listen('pty-output', (p) => { window.__eventChars += p.data.length; });`);
        await flood(driver);
        const eventChars = await driver.executeScript('return window.__eventChars');
        assert.ok(eventChars < 10000, `${eventChars} characters of the flood came as events`);

        if (c.socket) {
          // Every tab reads its own stream; closing them all leaves no connection open.
          const before = establishedTo(port);
          const rows = await driver.findElements(By.css('[data-testid="terminal-row"]'));
          for (let i = rows.length - 1; i >= 0; i--) {
            const now = await driver.findElements(By.css('[data-testid="terminal-row"]'));
            await now[i].findElement(By.css('[aria-label="close tab"]')).click();
          }
          await waitFor(() => establishedTo(port) === 0, 20000, `the sockets to close (${before} before)`);
        }
      } catch (e) {
        e.message += `\n--- app log ---\n${app.log().slice(-3000)}`;
        throw e;
      } finally {
        await app.quit();
      }
    });
});
