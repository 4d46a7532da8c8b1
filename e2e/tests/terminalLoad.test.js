// Terminals under load in the real app: two tabs flooding with `yes` leave the WebKit web
// process's memory bounded and a third tab answering; a flooding tab closes at once; bad output
// (invalid bytes, a 1 MB line without a newline, a 1x1 size, a close mid-flood) leaves no page
// error and no stuck tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { focusShownTerminal, terminalView, waitTerminal } from '../lib/terminal.js';
import { newPlainTerminal, press, typeKeys, withApp } from '../lib/workspace.js';
import { sampleResident } from '../lib/memory.js';

const MB = 1024 * 1024;

function project(root) {
  const dir = path.join(root, 'projects', 'load');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'README.md'), 'load\n');
  execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
  return dir;
}

// The app started for this home: the moriv process whose HOME is ours (other apps may run on the
// machine at the same time), and its WebKit web process.
function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
}

function webProcessOf(homeRoot) {
  const pids = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const parentOf = (pid) => Number(/^PPid:\s+(\d+)/m.exec(readProc(pid, 'status'))?.[1] ?? 0);
  const app = pids.find(
    (pid) =>
      readProc(pid, 'comm').trim() === 'moriv' && readProc(pid, 'environ').split('\0').includes(`HOME=${homeRoot}`),
  );
  if (!app) return null;
  return (
    pids.find((pid) => readProc(pid, 'comm').trim().startsWith('WebKitWebProces') && parentOf(pid) === Number(app)) ??
    null
  );
}

const waitView = (driver, check, what, ms = 30000) => waitTerminal(driver, check, what, ms);

async function newTerminal(driver, count) {
  await newPlainTerminal(driver);
  await waitView(
    driver,
    (v) => v.tabs.length === count && v.active === count - 1 && /[$#] ?$/.test(v.output.trimEnd()),
    `terminal ${count} and its prompt`,
  );
}

async function showTab(driver, index) {
  await press(driver, { xpath: `(//*[@data-testid="terminal-row"])[${index + 1}]` }, `tab ${index + 1}`);
  await waitView(driver, (v) => v.active === index, `tab ${index + 1} shown`);
}

async function closeTab(driver, index) {
  const rows = await driver.findElements(By.css('[data-testid="terminal-row"]'));
  await driver.actions().move({ origin: rows[index] }).perform();
  await rows[index].findElement(By.css('[aria-label="close tab"]')).click();
}

// Types a command with real keys and waits for its answer in the shown emulator.
async function echoes(driver, word) {
  await typeKeys(driver, `echo ${word}-$((6*7))` + Key.ENTER);
  await waitView(driver, (v) => new RegExp(`^${word}-42$`, 'm').test(v.output), `${word}-42 echoed`);
}

async function openProject(home) {
  const dir = project(home.root);
  await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
  return dir;
}

async function watchErrors(driver) {
  await driver.executeScript(`window.__pageErrors = [];
    window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason)));`);
  await waitView(
    driver,
    (v) => v.tabs.length === 1 && /[$#] ?$/.test(v.output.trimEnd()),
    'the first terminal and its prompt',
  );
}

describe('terminals under load in the real app', () => {
  test('two flooding tabs keep the web process bounded and a third tab answering', { timeout: 240000 }, async () => {
    const home = makeHome();
    try {
      await openProject(home);
      await withApp(home, async ({ driver }) => {
        await watchErrors(driver);
        await newTerminal(driver, 2);
        await newTerminal(driver, 3);
        const web = webProcessOf(home.root);
        assert.ok(web, "the app's WebKit web process is found");
        await new Promise((r) => setTimeout(r, 2000));
        const idle = sampleResident(web);
        await new Promise((r) => setTimeout(r, 3000));
        const { high: start, low: idleLow } = idle();
        assert.ok(start > 0);

        const flooding = sampleResident(web);
        for (const index of [0, 1]) {
          await showTab(driver, index);
          await focusShownTerminal(driver);
          await typeKeys(driver, 'yes' + Key.ENTER);
          await waitView(driver, (v) => /^y$/m.test(v.output), `tab ${index + 1} flooding`);
        }
        const floodStart = Date.now();
        await showTab(driver, 2);
        await focusShownTerminal(driver);
        let answered = 0;
        while (Date.now() - floodStart < 30000) {
          await echoes(driver, `load${answered}`);
          answered += 1;
          await new Promise((r) => setTimeout(r, 500));
        }
        const { high: peak } = flooding();
        console.log(
          `web process: ${(idleLow / MB).toFixed(0)}–${(start / MB).toFixed(0)} MB idle, ${(peak / MB).toFixed(0)} MB at the peak; ${answered} echoes during the flood`,
        );
        assert.ok(peak - start <= 100 * MB, `the web process grew by ${((peak - start) / MB).toFixed(0)} MB`);
        assert.ok(answered >= 2);

        // The flooding tabs close on the first click, and the quiet one still answers.
        await closeTab(driver, 0);
        await waitView(driver, (v) => v.tabs.length === 2 && v.active === 1, 'the first flooding tab closed');
        await closeTab(driver, 0);
        await waitView(driver, (v) => v.tabs.length === 1 && v.active === 0, 'the second flooding tab closed');
        await focusShownTerminal(driver);
        await echoes(driver, 'after');
        const view = await terminalView(driver);
        assert.deepEqual(view.errors, []);
        assert.equal(view.crashed, false);
      });
    } finally {
      home.cleanup();
    }
  });

  test(
    'bad output, a 1x1 size and a close mid-flood leave no page error and no stuck tab',
    { timeout: 180000 },
    async () => {
      const home = makeHome();
      try {
        await openProject(home);
        await withApp(home, async ({ driver }) => {
          await watchErrors(driver);
          await focusShownTerminal(driver);
          // Invalid UTF-8 (a lone continuation byte, a cut-off sequence, an overlong form, 0xff)
          // between plain text, then a 1 MB line with no newline.
          await typeKeys(driver, "printf 'bad<\\x80\\xc3\\xe2\\x82\\xc0\\xaf\\xff>end\\n'" + Key.ENTER);
          await waitView(driver, (v) => /^bad<.*>end$/m.test(v.output), 'the line with invalid bytes');
          await typeKeys(driver, "head -c 1048576 /dev/zero | tr '\\0' x; echo; echo long-$((6*7))" + Key.ENTER);
          await waitView(driver, (v) => /^long-42$/m.test(v.output), 'the end of the 1 MB line', 60000);
          await echoes(driver, 'sane');

          // A 1x1 terminal, then its own size back: the shell answers in both.
          const id = await driver.executeScript(
            `return document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]').dataset.termId`,
          );
          assert.deepEqual(await call(driver, 'resize_pty', { id, cols: 1, rows: 1 }), { ok: null });
          await typeKeys(driver, 'stty size > /dev/null; echo tiny-$((6*7))' + Key.ENTER);
          await waitFor(
            async () => (await call(driver, 'resize_pty', { id, cols: 80, rows: 24 })).ok === null,
            10000,
            'the size back',
          );
          await echoes(driver, 'wide');

          // A second tab floods; it is closed in the middle, and the first still answers.
          await newTerminal(driver, 2);
          await focusShownTerminal(driver);
          await typeKeys(driver, 'yes flood' + Key.ENTER);
          await waitView(driver, (v) => /^flood$/m.test(v.output), 'the flood');
          await closeTab(driver, 1);
          await waitView(driver, (v) => v.tabs.length === 1 && v.active === 0, 'the flooding tab closed');
          await focusShownTerminal(driver);
          await echoes(driver, 'left');
          saveArtifact('terminal-load.png', await driver.takeScreenshot(), 'base64');
          const view = await terminalView(driver);
          assert.deepEqual(view.errors, []);
          assert.equal(view.crashed, false);
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
