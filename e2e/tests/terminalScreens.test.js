// The terminal in the real window across screens and at its edges: a look at another screen and
// back keeps the emulator with what it showed and what arrived meanwhile, and the last column the
// shell is told about is on screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { CELL_AT, SCREEN_OF, focusShownTerminal, waitScreen } from '../lib/terminal.js';
import { gitProject, press, typeKeys, withApp, xdotool } from '../lib/workspace.js';

const until = (driver, check, what) => waitScreen(driver, check, what);

async function typeIntoTerminal(driver, text) {
  await focusShownTerminal(driver);
  await typeKeys(driver, text);
}

async function withProject(name, fn) {
  const home = makeHome();
  const dir = gitProject(home.root, name, { 'README.md': 'hello\n' });
  try {
    await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
    await withApp(home, async ({ driver }) => {
      await until(driver, (v) => /[$#] ?$/.test(v.output), 'the first terminal and its prompt');
      await fn(driver, dir);
    });
  } finally {
    home.cleanup();
  }
}

describe('terminals across screens', () => {
  test('Home and back keeps the screen, and shows what arrived meanwhile', { timeout: 180000 }, async () => {
    await withProject('screens', async (driver, dir) => {
      await typeIntoTerminal(driver, 'echo MARKER-$((6*7))' + Key.ENTER);
      await until(driver, (v) => v.rows.includes('MARKER-42'), 'MARKER-42 drawn');
      // Prints only once the test says so, while the terminal is not on screen.
      await typeIntoTerminal(driver, 'until [ -e go ]; do sleep 0.1; done; echo LATE-$((2+2)); touch done' + Key.ENTER);

      await press(driver, '[data-mode="home"]', 'the Home mode');
      await waitFor(
        async () => (await driver.findElements(By.css('[data-testid="terminal-area"]'))).length === 0,
        20000,
        'the Home screen',
      );
      fs.writeFileSync(path.join(dir, 'go'), '');
      await waitFor(() => fs.existsSync(path.join(dir, 'done')), 20000, 'the shell to print while away');

      await press(driver, '[data-mode="developer"]', 'the Coding mode');
      const back = await until(
        driver,
        (v) => v.rows.includes('MARKER-42') && v.rows.includes('LATE-4'),
        'MARKER-42 still on screen and LATE-4 after it',
      );
      assert.ok(back.rows.indexOf('MARKER-42') < back.rows.indexOf('LATE-4'));
      saveArtifact('terminal-after-home.png', await driver.takeScreenshot(), 'base64');

      // The emulator still takes input.
      await typeIntoTerminal(driver, 'echo again-$((1+2))' + Key.ENTER);
      await until(driver, (v) => v.rows.includes('again-3'), 'the terminal answering after the return');
    });
  });

  test('the last column the shell is told about shows, at two window sizes', { timeout: 180000 }, async () => {
    await withProject('columns', async (driver) => {
      const window = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean)[0];
      for (const [width, height, x, y] of [
        [1280, 800, 'x', 'y'],
        [1013, 700, 'p', 'q'],
      ]) {
        xdotool('windowsize', '--sync', window, String(width), String(height));
        // A line of exactly the shell's width ending in "|", then one a character longer.
        await typeIntoTerminal(
          driver,
          `clear; c=$(stty size | cut -d' ' -f2); echo "cols=$c"; printf "%$((c-1))s|\\n" '' | tr ' ' ${x}; printf "%$((c-1))s|W\\n" '' | tr ' ' ${y}` +
            Key.ENTER,
        );
        const full = (c) => new RegExp(`^${c}+\\|$`);
        const view = await until(
          driver,
          (v) => v.rows.some((r) => full(y).test(r)),
          `the two lines at ${width}x${height}`,
        );
        const cols = Number(/^cols=(\d+)$/.exec(view.rows.find((r) => r.startsWith('cols=')) ?? '')?.[1]);
        const exact = view.rows.findIndex((r) => full(x).test(r));
        const longer = view.rows.findIndex((r) => full(y).test(r));
        assert.ok(cols > 20, `stty size columns: ${cols}`);
        assert.equal(view.rows[exact]?.length, cols, 'a line of exactly cols characters fills one row');
        assert.equal(view.rows[longer].length, cols);
        assert.equal(view.rows[longer + 1], 'W', 'the next character wraps');

        // The row's last character is on screen: inside the terminal's visible area, not under
        // its scroll bar, and what the window shows at its place.
        const seen = await driver.executeScript(
          `
          const panel = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
          const rows = ${SCREEN_OF}(panel).rows;
          const row = rows.findIndex((r) => r === arguments[0]);
          const cell = ${CELL_AT}(panel, row, rows[row].indexOf('|'));
          const r = { left: cell.x - cell.width / 2, right: cell.x + cell.width / 2, top: cell.y - cell.height / 2, width: cell.width, height: cell.height };
          const box = panel.querySelector('.xterm-container').getBoundingClientRect();
          const scrollbar = panel.querySelector('.xterm-scrollable-element > .scrollbar.vertical');
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return {
            right: r.right,
            width: r.width,
            visibleRight: box.right - 4,
            scrollbarLeft: scrollbar ? scrollbar.getBoundingClientRect().left : null,
            hitInRow: !!hit && hit.closest('.xterm-screen') !== null,
          };`,
          view.rows[exact],
        );
        assert.ok(seen.width > 0, 'the character has a width');
        assert.ok(
          seen.right <= seen.visibleRight + 0.5,
          `the last column ends inside the visible area: ${JSON.stringify(seen)}`,
        );
        if (seen.scrollbarLeft !== null)
          assert.ok(seen.right <= seen.scrollbarLeft + 0.5, `not under the scroll bar: ${JSON.stringify(seen)}`);
        assert.ok(seen.hitInRow, `the window shows the last column there: ${JSON.stringify(seen)}`);
        saveArtifact(`terminal-last-column-${width}.png`, await driver.takeScreenshot(), 'base64');
      }
    });
  });

  test(
    "Rename from a tab's context menu takes the typing; Enter keeps, Escape cancels",
    { timeout: 180000 },
    async () => {
      await withProject('rename', async (driver) => {
        const row = () => driver.findElement(By.css('[data-testid="terminal-row"]'));
        const label = () =>
          driver.executeScript(`return document.querySelector('[data-testid="terminal-tab"]')?.textContent ?? null`);
        for (const [key, expected] of [
          ['Return', 'build'],
          ['Escape', 'build'],
        ]) {
          await driver
            .actions()
            .contextClick(await row())
            .perform();
          await press(driver, { xpath: '//*[@role="menuitem"][normalize-space(.)="Rename"]' }, "the menu's Rename");
          const field = await waitFor(
            () =>
              driver.executeScript(`
              const el = document.activeElement;
              if (el?.dataset.testid !== 'terminal-rename' || document.querySelector('[role="menu"]')) return null;
              return { start: el.selectionStart, end: el.selectionEnd, length: el.value.length };`),
            10000,
            'the name field focused with its text selected',
          );
          assert.deepEqual([field.start, field.end], [0, field.length]);
          // Real keys, typed over the selected name.
          xdotool('type', '--delay', '20', key === 'Return' ? 'build' : 'other');
          xdotool('key', key);
          await waitFor(async () => (await label()) === expected, 10000, `the tab named ${expected}`);
        }
        saveArtifact('terminal-renamed.png', await driver.takeScreenshot(), 'base64');
      });
    },
  );
});
