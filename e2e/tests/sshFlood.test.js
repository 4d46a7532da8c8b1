// A terminal shown in its tab and flooded by `yes`, remote through a real OpenSSH server on
// 127.0.0.1 and local: the app's own process (not the web process) stays near its size while the
// page takes every chunk, gives the memory back once the tab is closed, and the page keeps
// answering throughout.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, makeHome, waitFor, waitForReading } from '../lib/app.js';
import { keyedConnection, keyedServer } from '../lib/sshd.js';
import { storeSettings } from '../lib/page.js';
import { SCREEN_OF } from '../lib/terminal.js';
import { newPlainTerminal, openSidePanel, press, withApp } from '../lib/workspace.js';
import { residentBytes, sampleResident } from '../lib/memory.js';

const MB = 1024 * 1024;
const FLOOD_MS = 15000;
// The bounds: the app may grow this much over its idle high point while the flood is shown, and
// must come back to within AFTER_MARGIN of it once the tab is closed.
const FLOOD_BOUND = 100 * MB;
const AFTER_MARGIN = 30 * MB;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function termView(driver) {
  return driver.executeScript(`
    const active = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
    return {
      units: window.__floodUnits ?? 0,
      terms: Array.from(document.querySelectorAll('[data-testid="xterm-panel"]')).map((p) => p.dataset.termId),
      active: active?.dataset.termId ?? null,
      output: (${SCREEN_OF}(active)?.rows ?? []).join('\\n'),
      connected: document.querySelector('[data-testid="ssh-connection-row"]')?.dataset.connected === 'true',
      errors: window.__pageErrors ?? [],
    };`);
}

const until = (driver, check, what, ms = 30000) =>
  waitForReading(
    () => termView(driver),
    check,
    what,
    ms,
    (last) => `last: ${JSON.stringify({ ...last, output: last?.output.slice(-300) })}`,
  );

async function focusShown(driver) {
  await waitFor(
    async () => {
      const screen = await driver.findElement(By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'));
      await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
      return driver.executeScript(
        `return !!document.activeElement?.closest('[data-testid="xterm-panel"][aria-hidden="false"]')`,
      );
    },
    20000,
    'the shown terminal focused',
  );
}

// A round trip through the bridge, timed: the page and the host both answer.
async function roundTrip(driver) {
  const start = Date.now();
  const r = await call(driver, 'ssh_list_forwards');
  assert.equal(r.err, undefined, r.err);
  return Date.now() - start;
}

// Counts the UTF-16 units of output events the page gets for the terminal `id`.
async function countOutput(driver, id) {
  const failed = await driver.executeAsyncScript(
    `const [id, done] = arguments;
     window.__floodUnits = 0;
     window.__MORIV_IPC__.listen('pty-output', (p) => { if (p.id === id) window.__floodUnits += p.data.length; })
       .then(() => done(null), (e) => done(String(e)));`,
    id,
  );
  assert.equal(failed, null);
}

function watchErrors(driver) {
  return driver.executeScript(`window.__pageErrors = [];
    window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason)));`);
}

const mb = (bytes) => (bytes / MB).toFixed(0);

// `yes` in the shown second tab for FLOOD_MS with a bridge round trip every half second, then a
// click on the tab's close button; the app's resident size is checked against its idle high point.
async function floodShownTab(driver, pid, what) {
  const { active: id } = await until(
    driver,
    (s) => s.terms.length === 2 && s.active === s.terms[1] && /[$#] ?$/.test(s.output.trimEnd()),
    `the ${what} tab and its prompt`,
  );
  await countOutput(driver, id);
  await focusShown(driver);

  // The idle app's own swing is the baseline: its high point over a few quiet seconds.
  await sleep(2000);
  const idle = sampleResident(pid);
  await sleep(3000);
  const { high: start, low: idleLow } = idle();
  assert.ok(start > 0);

  const flooding = sampleResident(pid);
  await driver
    .actions()
    .sendKeys('yes' + Key.ENTER)
    .perform();
  await until(driver, (s) => /^y$/m.test(s.output), 'the flood on screen');
  const floodStart = Date.now();
  let answers = 0;
  let slowest = 0;
  while (Date.now() - floodStart < FLOOD_MS) {
    slowest = Math.max(slowest, await roundTrip(driver));
    answers += 1;
    await sleep(500);
  }
  const { high: peak } = flooding();
  const { units } = await termView(driver);

  const rows = await driver.findElements(By.css('[data-testid="terminal-row"]'));
  await driver.actions().move({ origin: rows[1] }).perform();
  await rows[1].findElement(By.css('[aria-label="close tab"]')).click();
  await until(driver, (s) => s.terms.length === 1 && s.active !== id, `the ${what} tab closed`);

  let after = residentBytes(pid);
  const settled = await waitFor(
    async () => {
      after = residentBytes(pid);
      return after !== null && after - start <= AFTER_MARGIN;
    },
    20000,
    'the memory given back',
  ).catch(() => false);
  console.log(
    `${what}: app ${mb(idleLow)}–${mb(start)} MB idle, ${mb(peak)} MB at the flood's peak, ${mb(after)} MB after the close; ` +
      `${(units / MB).toFixed(1)} Mi units as events; ${answers} round trips, the slowest ${slowest} ms`,
  );
  assert.ok(peak - start <= FLOOD_BOUND, `the app grew by ${mb(peak - start)} MB during the flood`);
  assert.ok(settled, `the app kept ${mb(after - start)} MB after the close`);
  assert.ok(answers >= 5 && slowest < 5000, `${answers} round trips during the flood, the slowest ${slowest} ms`);
  assert.ok((await roundTrip(driver)) < 5000);
  assert.deepEqual((await termView(driver)).errors, []);
  return units;
}

describe('a shown terminal under a flood', () => {
  test(
    '`yes` in a shown SSH tab keeps the app near its size, and closing the tab gives it back',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const { server, remoteHome } = await keyedServer(home);
      const project = path.join(remoteHome, 'site');
      fs.mkdirSync(project, { recursive: true });
      fs.writeFileSync(path.join(project, 'README.md'), 'flood\n');
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', project],
            ['previewOpen', 'false'],
          ]);
          const saved = await call(driver, 'ssh_save_connection', { config: keyedConnection('e2e-flood', server) });
          assert.equal(saved.err, undefined, saved.err);
        });
        await withApp(
          home,
          async ({ driver, pid }) => {
            assert.ok(pid, "the app's process is known");
            await watchErrors(driver);
            await until(driver, (v) => v.terms.length === 1, 'the local terminal');
            await openSidePanel(driver, 'Remote');
            await press(
              driver,
              '[data-testid="ssh-connection-list"] button[aria-label="Connect"]',
              "the row's Connect",
            );
            await until(driver, (v) => v.connected, 'connected');
            await newPlainTerminal(driver);
            await until(driver, (s) => s.active?.startsWith('ssh-term-'), 'the remote tab');
            const units = await floodShownTab(driver, pid, 'remote');
            // The page took the flood, not a trickle: every chunk of a remote tab comes as an event.
            assert.ok(units >= 4 * MB, `${units} units reached the page`);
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
    '`yes` in a shown local tab keeps the app near its size, and closing the tab gives it back',
    { timeout: 180000 },
    async () => {
      const home = makeHome();
      const project = path.join(home.root, 'projects', 'flood');
      fs.mkdirSync(project, { recursive: true });
      fs.writeFileSync(path.join(project, 'README.md'), 'flood\n');
      try {
        await withApp(home, ({ driver }) =>
          storeSettings(driver, [
            ['lastProjectPath', project],
            ['previewOpen', 'false'],
          ]),
        );
        await withApp(home, async ({ driver, pid }) => {
          assert.ok(pid, "the app's process is known");
          await watchErrors(driver);
          await until(driver, (v) => v.terms.length === 1, 'the first terminal');
          await newPlainTerminal(driver);
          await floodShownTab(driver, pid, 'local');
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
