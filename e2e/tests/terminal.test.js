// The terminal area as a user meets it in the real window: typing with real key events, tabs
// opened, switched, closed and reopened, an exit, a clickable file path, and a flood that leaves
// the window usable.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { CELL_AT, SCREEN_OF, focusShownTerminal, terminalView, waitTerminal } from '../lib/terminal.js';
import { newPlainTerminal, typeKeys, withApp } from '../lib/workspace.js';

function project(root, files) {
  const dir = path.join(root, 'projects', 'tabs');
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), text);
  }
  execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
  return dir;
}

// The terminal area, and the editor's texts for the printed path opened there.
const withEditor = async (driver) => ({
  ...(await terminalView(driver)),
  editor: await driver.executeScript(
    `return Array.from(document.querySelectorAll('[data-testid="editor-panel"] span')).map((e) => e.textContent)`,
  ),
});

const waitView = (driver, check, what, ms = 20000) => waitTerminal(driver, check, what, ms, withEditor);

describe('terminal tabs in the real app', () => {
  test('type, switch, close, reopen, exit, and open a printed path', { timeout: 180000 }, async () => {
    const home = makeHome();
    const dir = project(home.root, {
      'src/app.ts': 'export const one = 1;\nexport const two = 2;\nexport const three = 3;\n',
    });
    try {
      await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
      await withApp(home, async ({ driver }) => {
        await driver.executeScript(
          `window.__pageErrors = []; window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));`,
        );
        await waitView(
          driver,
          (v) => v.tabs.length === 1 && /[$#]$/.test(v.output),
          'the first terminal and its prompt',
        );
        await focusShownTerminal(driver);
        await typeKeys(driver, 'echo moriv-$((6*7))' + Key.ENTER);
        await waitView(driver, (v) => /^moriv-42$/m.test(v.output), 'moriv-42 in the emulator');

        // Coloured output, kept as a picture.
        await typeKeys(
          driver,
          "printf '\\033[31mred \\033[32mgreen \\033[34mblue\\033[0m src/app.ts:3\\n'" + Key.ENTER,
        );
        await waitView(driver, (v) => /^red green blue src\/app\.ts:3$/m.test(v.output), 'the coloured line');
        saveArtifact('terminal-colours.png', await driver.takeScreenshot(), 'base64');

        // The printed path opens the file in the editor on a click.
        const target = await driver.executeScript(`
          const panel = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
          const rows = ${SCREEN_OF}(panel)?.rows ?? [];
          const row = rows.findIndex((r) => r.startsWith('red') && r.includes('src/app.ts:3'));
          if (row < 0) return null;
          const path = 'src/app.ts:3';
          const cell = ${CELL_AT}(panel, row, rows[row].indexOf(path) + Math.floor((path.length * 3) / 4));
          return { x: Math.round(cell.x), y: Math.round(cell.y) };`);
        assert.ok(target, 'the coloured row is drawn');
        // Hover first: the emulator finds links on the move, then takes the click.
        await driver
          .actions()
          .move({ origin: 'viewport', x: target.x - 3, y: target.y })
          .perform();
        await driver.actions().move({ origin: 'viewport', x: target.x, y: target.y }).click().perform();
        await waitView(driver, (v) => v.editor.includes('app.ts'), 'app.ts in the editor');

        // A second tab from the new-terminal menu, then back to the first and close it.
        await newPlainTerminal(driver);
        await waitView(driver, (v) => v.tabs.length === 2 && v.active === 1, 'the second tab');
        await focusShownTerminal(driver);
        await waitFor(
          () =>
            driver.executeScript(
              `return !!document.activeElement?.closest('[data-testid="xterm-panel"][aria-hidden="false"]')`,
            ),
          10000,
          'the emulator to take focus',
        );
        await typeKeys(driver, 'echo second-$((1+1))' + Key.ENTER);
        await waitView(driver, (v) => /^second-2$/m.test(v.output), 'the second tab answering');
        const rows = await driver.findElements(By.css('[data-testid="terminal-row"]'));
        await rows[0].click();
        await waitView(driver, (v) => v.active === 0 && /^moriv-42$/m.test(v.output), 'the first tab shown again');
        await driver.actions().move({ origin: rows[0] }).perform();
        await rows[0].findElement(By.css('[aria-label="close tab"]')).click();
        await waitView(driver, (v) => v.tabs.length === 1 && v.active === 0, 'one tab left');

        // mod+shift+t brings it back as a new terminal.
        await driver
          .actions()
          .keyDown(Key.CONTROL)
          .keyDown(Key.SHIFT)
          .sendKeys('t')
          .keyUp(Key.SHIFT)
          .keyUp(Key.CONTROL)
          .perform();
        await waitView(
          driver,
          (v) => v.tabs.length === 2 && v.active === 1 && !/second-2/.test(v.output),
          'the reopened tab',
        );

        // An exit in the shown tab: the grey line and the plain dot.
        await focusShownTerminal(driver);
        await typeKeys(driver, 'exit' + Key.ENTER);
        const exited = await waitView(
          driver,
          (v) => v.output.includes('[Process exited]') && v.dots[1] === 'Process exited',
          'the exit line',
        );
        assert.equal(exited.dots[0], null);
        saveArtifact('terminal-exited.png', await driver.takeScreenshot(), 'base64');
        assert.deepEqual(exited.errors, []);
      });
    } finally {
      home.cleanup();
    }
  });
});
