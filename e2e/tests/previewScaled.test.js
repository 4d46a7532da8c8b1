// The preview under the system's text scale (GDK_DPI_SCALE, as GNOME's Large Text raises the
// font resolution): WebKit zooms the app's page by it, the panel's placeholder is measured in the
// zoomed page's CSS pixels, and the native preview view must still cover that placeholder on the
// screen, not a smaller box up and to the left of it (over the terminal).
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { freePort, makeHome, waitFor } from '../lib/app.js';
import { storeSettings } from '../lib/page.js';
import { MARK, PAGE_RGB, mainWindow, screen, viewOverPlaceholder, waitShellAndEmptyPreview } from '../lib/preview.js';
import { gitProject, withApp } from '../lib/workspace.js';

const PAGE = `<!doctype html><html><body style="margin:0;background:rgb(${PAGE_RGB.join(',')})"><p>page</p></body></html>`;

describe('the preview under a system text scale', () => {
  test('the preview view covers its placeholder at GDK_DPI_SCALE 1.25', { timeout: 300000 }, async () => {
    const home = makeHome();
    const dir = gitProject(home.root, 'scaled', { 'index.html': PAGE });
    const port = await freePort();
    const server = http.createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(PAGE);
    });
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    try {
      await withApp(home, ({ driver }) =>
        storeSettings(driver, [
          ['lastProjectPath', dir],
          ['previewOpen', 'true'],
          ['mentorOpen', 'false'],
        ]),
      );
      // 1.5 is left to the unit test: the 1400 px window of this screen is then too narrow a page for
      // the preview beside the terminal, and the layout folds it.
      const scale = '1.25';
      home.env.GDK_DPI_SCALE = scale;
      await withApp(home, async ({ driver }) => {
        // The terminal takes the focus once its shell is up; the address is typed after that.
        await waitShellAndEmptyPreview(driver, 'the workspace with its shell and the empty preview');
        const inner = await driver.executeScript('return innerWidth');
        // Measured from the screen, not taken from the app: the window's pixels per CSS pixel.
        const zoom = mainWindow().width / inner;
        assert.ok(Math.abs(zoom - Number(scale)) < 0.02, `the page is zoomed by the text scale: ${zoom}`);
        // Focused from the page: a WebDriver click lands off its mark in a zoomed page.
        const url = `http://127.0.0.1:${port}/`;
        const field = await driver.findElement(By.css('[data-testid="preview-address"]'));
        await waitFor(
          async () => {
            await driver.executeScript('arguments[0].focus(); arguments[0].select();', field);
            await field.sendKeys(url);
            if ((await field.getAttribute('value')) === url) return true;
            await driver.executeScript('arguments[0].select();', field);
            return false;
          },
          20000,
          'the address typed',
        );
        await field.sendKeys(Key.ENTER);
        await driver.executeScript(MARK);
        const placed = await viewOverPlaceholder(driver, `the preview over its placeholder at ${scale}`, zoom);
        assert.ok(placed.box.width > 100 && placed.box.height > 100, JSON.stringify(placed));
        screen(`preview-dpi-${scale}.png`);
      });
    } finally {
      server.close();
      home.cleanup();
    }
  });
});
