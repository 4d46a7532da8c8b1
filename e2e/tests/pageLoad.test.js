// The app's own page in the real window is no browser page: a right click shows no browser menu
// (its Reload would restart the whole interface), a text field offers only Cut, Copy and Paste,
// and should the page load again anyway, the shells the old page started end with it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { launch, makeHome, waitFor } from '../lib/app.js';
import { screenArtifact, storeSettings, waitForMainShown, waitForSplashGone } from '../lib/page.js';
import { fileRow } from '../lib/editor.js';
import { clickNow, clickOnScreen, newPlainTerminal, openSidePanel, withApp, xdotool } from '../lib/workspace.js';

// The app's visible X windows: the main window, and a popup menu while one is open.
function appWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--classname', '^com\\.moriv\\.ide$').split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

// The shells of this profile's terminals that still run, by process id.
function shellsOf(home) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (!stat.includes('(bash)') || stat[stat.lastIndexOf(')') + 2] === 'Z') continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home.root}`) && env.includes('TERM_PROGRAM=Moriv')) found.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// A right click with the real pointer at the element's place, resolved once the page has seen it
// and the host has answered a call made after it: by then the host has had the click's menu request.
async function rightClick(driver, locator, what) {
  await driver.executeScript(`
    window.__contextMenus = 0;
    if (!window.__contextMenuSeen) {
      window.__contextMenuSeen = true;
      addEventListener('contextmenu', () => { window.__contextMenus += 1; }, true);
    }`);
  const g = await clickNow(driver, locator, 3);
  await waitFor(
    () => driver.executeScript('return window.__contextMenus > 0'),
    10000,
    `the page to see the right click on ${what}`,
  );
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__MORIV_IPC__.invoke('plugin:app|version', {}).then(() => done(true), () => done(false));`);
  return g;
}

describe("the app's own page is no browser page", () => {
  test(
    'no browser menu on a right click, a clipboard menu in a text field, no shell left after a reload',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const dir = path.join(home.root, 'projects', 'plain');
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'notes.txt'), 'some text\n');
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', dir],
            ['previewOpen', 'false'],
          ]);
        });
        const app = await launch(home);
        try {
          const { driver } = app;
          await waitForMainShown(driver);
          await waitForSplashGone(driver);
          await openSidePanel(driver, 'Files');
          await clickOnScreen(driver, fileRow('notes.txt'), 'notes.txt');
          await waitFor(
            () => driver.executeScript(`return !!document.activeElement?.closest('.cm-editor')`),
            20000,
            'the editor',
          );
          assert.equal(appWindows().length, 1);

          // A text field keeps a plain clipboard menu.
          const g = await rightClick(driver, By.css('.cm-content'), 'the editor');
          await waitFor(() => appWindows().length === 2, 10000, "the text field's menu");
          assert.ok(screenArtifact('context-menu-text-field.png', g));
          xdotool('key', 'Escape');
          await waitFor(() => appWindows().length === 1, 10000, 'the menu to close');

          // The rest of the page shows nothing: no Back, Forward, Stop or Reload.
          for (const [testid, what] of [
            ['activity-button', 'an activity button'],
            ['editor-breadcrumb', 'the path line'],
            ['status-bar', 'the status bar'],
          ]) {
            await rightClick(driver, By.css(`[data-testid="${testid}"]`), what);
            assert.ok(screenArtifact('context-menu-none.png', g));
            assert.equal(appWindows().length, 1, `no menu window after a right click on ${what}`);
          }

          // Two shells, then the page loads again: they end; what runs afterwards the new page shows.
          await newPlainTerminal(driver);
          await newPlainTerminal(driver);
          const before = await waitFor(
            () => {
              const s = shellsOf(home);
              return s.length >= 2 ? s : null;
            },
            20000,
            'two shells',
          );
          await driver.navigate().refresh();
          await waitForMainShown(driver);
          await waitForSplashGone(driver, 30000, 'the page again');
          await waitFor(
            () => before.every((pid) => !shellsOf(home).includes(pid)),
            20000,
            `the old shells ${before} to end`,
          );
          await waitFor(
            async () => {
              const tabs = await driver.executeScript(
                `return document.querySelectorAll('[data-testid="terminal-tab"]').length`,
              );
              return shellsOf(home).length === tabs;
            },
            20000,
            'every running shell shown as a tab',
          );
          assert.match(app.log(), /Page loaded again: ending [1-9][0-9]* terminal\(s\)/);
        } catch (e) {
          e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
          throw e;
        } finally {
          await app.quit();
        }
      } finally {
        home.cleanup();
      }
    },
  );
});
