// The application menu in the real window: Ctrl+comma goes through the menu's accelerator
// (once, so the settings dialog opens and stays open), and "Check for Updates..." chosen from
// the "Moriv" menu reaches the page as an event.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { launch, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, screenArtifact, waitForMainShown, waitForSplashGone } from '../lib/page.js';
import { focusAppWindow, openAppMenu, windowGeometry, xdotool } from '../lib/workspace.js';

function settingsOpen(driver) {
  return driver.executeScript(`
    return Array.from(document.querySelectorAll('[role="dialog"]'))
      .some((d) => d.querySelector('h2')?.textContent.trim() === 'Settings');`);
}

const menuLines = (log, id) => log.split('\n').filter((l) => l.includes('app_lib:') && l.endsWith(`Menu event: ${id}`));

describe('the application menu in the real window', () => {
  test('Ctrl+comma opens the settings once, and Check for Updates reaches the page', { timeout: 120000 }, async () => {
    const home = makeHome();
    const app = await launch(home);
    try {
      const { driver } = app;
      await waitForMainShown(driver);
      await waitForSplashGone(driver);
      const geo = windowGeometry(focusAppWindow());
      // The keys go to the web view, as when the user works in the page.
      xdotool('mousemove', String(Number(geo.X) + 700), String(Number(geo.Y) + 500));
      xdotool('click', '1');
      assert.equal(await settingsOpen(driver), false);

      await driver.executeScript(
        `window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.key), true);`,
      );
      xdotool('key', 'ctrl+comma');
      await waitFor(() => settingsOpen(driver), 10000, 'the settings dialog');
      // Keys reach the page in order: once it has taken a later key, had the page's own mod+comma
      // fired as well, its toggle would have closed the dialog again.
      xdotool('key', 'Shift_L');
      await waitFor(
        () => driver.executeScript(`return window.__keys.includes('Shift')`),
        10000,
        'the page to take a later key',
      );
      assert.equal(await settingsOpen(driver), true);
      await waitFor(() => menuLines(app.log(), 'settings').length > 0, 10000, 'the menu-event log line');
      assert.equal(menuLines(app.log(), 'settings').length, 1);
      xdotool('key', 'Escape');
      await waitFor(async () => !(await settingsOpen(driver)), 10000, 'the settings dialog to close');

      // The page hears "menu://check-updates" with a null payload.
      await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__menuEvents = [];
        window.__MORIV_IPC__.listen('menu://check-updates', (p) => window.__menuEvents.push(p === undefined ? 'undefined' : p))
          .then(() => done(true));`);
      // "Moriv" is the first title of the menu bar at the window's top left; the menu opens under it.
      await openAppMenu(geo);
      assert.ok(screenArtifact('menu.png', geo) || saveArtifact('menu.png', await driver.takeScreenshot(), 'base64'));
      // About, Settings..., Check for Updates...: separators are skipped.
      for (const key of ['Down', 'Down', 'Down', 'Return']) xdotool('key', key);
      const got = await waitFor(
        () => driver.executeScript('return window.__menuEvents.length ? window.__menuEvents : null'),
        10000,
        'menu://check-updates in the page',
      );
      assert.deepEqual(got, [null]);
      await waitFor(() => menuLines(app.log(), 'check-updates').length > 0, 10000, 'the check-updates log line');
      assert.equal(menuLines(app.log(), 'check-updates').length, 1);
      // Nothing else opened the settings on the way.
      assert.equal(menuLines(app.log(), 'settings').length, 1);
    } catch (e) {
      e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
      throw e;
    } finally {
      await app.quit();
      home.cleanup();
    }
  });
});
