// Quitting with unsaved editor tabs in the real window, under a real window manager: the frame's
// close button, Alt+F4 and the menu's Quit ask the dirty-tab question first, and each answer does
// what it says. The keys and clicks are real X input (xdotool).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, running, waitFor } from '../lib/app.js';
import { saveArtifact, screenArtifact, storeSettings } from '../lib/page.js';
import { fileRow } from '../lib/editor.js';
import { startWindowManager, stopWindowManager } from '../lib/screen.js';
import { altF4, clickNow, clickOnScreen, openSidePanel, windowGeometry, withApp, xdotool } from '../lib/workspace.js';

const geometry = windowGeometry;

function mainWindow() {
  const found = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean);
  assert.equal(found.length, 1, 'one visible Moriv window');
  return found[0];
}

// The frame the window manager put around the window: the client's parent on the root.
function frameOf(win) {
  const tree = execFileSync('xwininfo', ['-id', win, '-tree'], { encoding: 'utf8' });
  const parent = /Parent window id: (0x[0-9a-f]+)/.exec(tree)[1];
  return String(parseInt(parent, 16));
}

// A popup menu of the app is on screen (a second visible window of its class).
function menuOpen() {
  try {
    return (
      xdotool('search', '--onlyvisible', '--classname', '^com\\.moriv\\.ide$').split('\n').filter(Boolean).length > 1
    );
  } catch {
    return false;
  }
}

// The question as the page shows it: its file names, or null while it is not on screen.
const question = (driver) =>
  driver.executeScript(`
  const d = document.querySelector('[data-testid="unsaved-dialog"]');
  return d ? d.textContent : null;`);

// Waits for the question; an app that ends instead fails at once, as the fault it is.
function waitQuestion(app, after) {
  return waitFor(
    async () => {
      assert.ok(running(app.pid), `the app ended without asking, after ${after}`);
      return app.driver
        .executeScript('return !!document.querySelector(\'[data-testid="unsaved-dialog"]\')')
        .catch(() => false);
    },
    20000,
    `the question after ${after}`,
  );
}

const dirtyTabs = (driver) =>
  driver.executeScript(`
  return Array.from(document.querySelectorAll('[data-testid="editor-tab"]')).filter((e) => e.dataset.dirty === 'true').length;`);

// Opens the file from the tree and types into it with real keys, until its tab is dirty.
async function typeInto(driver, name, text) {
  await openSidePanel(driver, 'Files');
  await clickOnScreen(driver, fileRow(name), name);
  await waitFor(
    () => driver.executeScript(`return !!document.activeElement?.closest('.cm-editor')`),
    20000,
    'the editor focused',
  );
  xdotool('type', '--delay', '30', text);
  await waitFor(
    () =>
      driver.executeScript(`return document.querySelector('.cm-content')?.innerText.startsWith(arguments[0])`, text),
    20000,
    `"${text}" in the editor`,
  );
  assert.equal(await dirtyTabs(driver), 1);
}

const answer = (driver, button) =>
  clickNow(driver, By.xpath(`//*[@data-testid="unsaved-dialog"]//button[normalize-space(.)="${button}"]`));

async function waitGone(app) {
  await waitFor(() => !running(app.pid), 30000, 'the app to end');
}

describe('quitting with unsaved edits in the real window', () => {
  test(
    "the close button, Alt+F4 and the menu's Quit ask first; the answers keep or drop the edits",
    { timeout: 400000 },
    async () => {
      const home = makeHome();
      const dir = path.join(home.root, 'projects', 'notes');
      fs.mkdirSync(dir, { recursive: true });
      const file = path.join(dir, 'notes.txt');
      fs.writeFileSync(file, 'first line\n');
      const wm = await startWindowManager();
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', dir],
            ['previewOpen', 'false'],
          ]);
        });

        await withApp(home, async (app) => {
          const { driver } = app;
          assert.ok(app.pid, 'the app process is known');
          await typeInto(driver, 'notes.txt', 'typed:');

          // The frame's close button, at the right end of its title bar.
          const win = mainWindow();
          const client = geometry(win);
          const frame = geometry(frameOf(win));
          const title = client.Y - frame.Y;
          assert.ok(title > 10, `a title bar above the window (${title} px)`);
          xdotool(
            'mousemove',
            '--sync',
            String(frame.X + frame.WIDTH - Math.round(title / 2) - 2),
            String(frame.Y + Math.round(title / 2)),
            'click',
            '1',
          );
          await waitQuestion(app, 'the close button');
          assert.match(await question(driver), /Unsaved changes.*notes\.txt/);
          assert.ok(
            screenArtifact('quit-question.png', frame) ||
              saveArtifact('quit-question.png', await driver.takeScreenshot(), 'base64'),
          );

          // Cancel: the app stays, the edit stays unsaved, the disk is untouched.
          await answer(driver, 'Cancel');
          await waitFor(async () => (await question(driver)) === null, 10000, 'the question to go');
          assert.equal(await dirtyTabs(driver), 1);
          assert.ok(running(app.pid));
          assert.equal(fs.readFileSync(file, 'utf8'), 'first line\n');

          // Alt+F4 asks the same; Save & close writes the text, then the app ends.
          await altF4(app, win);
          await waitQuestion(app, 'Alt+F4');
          await answer(driver, 'Save & close');
          await waitGone(app);
          assert.equal(fs.readFileSync(file, 'utf8'), 'typed:first line\n');
        });

        await withApp(home, async (app) => {
          const { driver } = app;
          await typeInto(driver, 'notes.txt', 'dropped:');
          // "Moriv" is the first title of the menu bar; Quit is the menu's last item.
          const client = geometry(mainWindow());
          xdotool('mousemove', '--sync', String(client.X + 24), String(client.Y + 12), 'click', '1');
          await waitFor(() => menuOpen(), 10000, 'the Moriv menu');
          xdotool('key', 'Up');
          xdotool('key', 'Return');
          await waitQuestion(app, "the menu's Quit");
          assert.match(app.log(), /Menu event: quit/);
          await answer(driver, 'Discard');
          await waitGone(app);
          assert.equal(fs.readFileSync(file, 'utf8'), 'typed:first line\n');
        });

        // With nothing unsaved, Alt+F4 ends the app without a question.
        await withApp(home, async (app) => {
          const { driver } = app;
          await waitFor(
            () =>
              driver.executeScript(
                `return !!window.__MORIV_IPC__ && !document.querySelector('[data-testid="splash-overlay"]')`,
              ),
            20000,
            'the workspace',
          );
          await altF4(app, mainWindow());
          await waitGone(app);
        });
      } finally {
        await stopWindowManager(wm);
        home.cleanup();
      }
    },
  );
});

// The windows titled as the app is: the main window, and the shell's own question when it is up.
function appWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

describe('quitting while the page hangs', () => {
  test(
    'Alt+F4 on a page stuck in a loop asks natively after 3 s: Wait asks again, Quit ends the app',
    {
      timeout: 200000,
    },
    async () => {
      const home = makeHome();
      const wm = await startWindowManager();
      try {
        await withApp(home, async (app) => {
          const { driver } = app;
          await waitFor(
            () =>
              driver.executeScript(
                `return !!window.__MORIV_IPC__ && !document.querySelector('[data-testid="splash-overlay"]')`,
              ),
            20000,
            'the workspace',
          );
          const win = mainWindow();
          // The page's thread goes into a loop it never leaves.
          await driver.executeScript('setTimeout(() => { for (;;) {} }, 100);');
          await new Promise((r) => setTimeout(r, 500));
          await altF4(app, win);
          await waitFor(() => appWindows().length === 2, 20000, 'the native question');
          assert.ok(running(app.pid));
          const [question] = appWindows().filter((w) => w !== win);
          assert.ok(screenArtifact('not-responding.png', geometry(question)) || true);

          // Escape is Wait: the question goes, and comes back while the page stays stuck.
          xdotool('windowfocus', '--sync', question);
          xdotool('key', 'Escape');
          await waitFor(() => appWindows().length === 1, 10000, 'the question to go');
          assert.ok(running(app.pid), 'Wait keeps the app');
          await waitFor(() => appWindows().length === 2, 20000, 'the question again');

          // Return is Quit, the default answer.
          const [again] = appWindows().filter((w) => w !== win);
          xdotool('windowfocus', '--sync', again);
          xdotool('key', 'Return');
          await waitGone(app);
        });
      } finally {
        await stopWindowManager(wm);
        home.cleanup();
      }
    },
  );
});
