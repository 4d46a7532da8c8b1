// Terminals in background tabs across a look at the learning area: each one, shown again, has
// its whole prompt where the shell left it and echoes keys at once, and a full-screen program
// keeps its first and last rows, read from the emulator as drawn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { focusShownTerminal, shownScreen, typeLine, waitScreen } from '../lib/terminal.js';
import {
  focusAppWindow,
  gitProject,
  newPlainTerminal,
  press,
  resizeWindow,
  withApp,
  xdotool,
} from '../lib/workspace.js';

const until = (driver, check, what) => waitScreen(driver, check, what);

function tabIds(driver) {
  return driver.executeScript(
    `return Array.from(document.querySelectorAll('[data-testid="xterm-panel"]')).map((p) => p.dataset.termId)`,
  );
}

async function showTab(driver, index) {
  const tabs = await driver.findElements(By.css('[data-testid="terminal-tab"]'));
  await tabs[index].click();
  const ids = await tabIds(driver);
  await waitFor(async () => (await shownScreen(driver)).id === ids[index], 10000, `tab ${index + 1} shown`);
}

// A line typed with real keys into the app's window.
function typeLineInApp(line) {
  focusAppWindow();
  typeLine(line);
}

const PROMPT = 'PARKED-PROMPT> ';

describe('terminals parked behind another screen', () => {
  test(
    'two shells and a full-screen program in background tabs across Home and back',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const lines = Array.from({ length: 400 }, (_, i) => `line-${i + 1}`).join('\n');
      const dir = gitProject(home.root, 'parked', { 'README.md': 'hello\n', 'big.txt': `${lines}\n` });
      // A prompt of its own, so a cut one shows.
      for (const rc of ['.bashrc', '.bash_profile']) fs.writeFileSync(path.join(home.root, rc), `PS1='${PROMPT}'\n`);
      try {
        await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
        await withApp(home, async ({ driver }) => {
          await until(driver, (v) => v?.rows[0] === PROMPT.trimEnd(), 'the first shell and its prompt');
          // Tab 1: a shell with a line of output. Tab 2: less on a long file. Tab 3: another shell.
          // The cursor is drawn once the emulator holds the keyboard.
          await focusShownTerminal(driver);
          await until(driver, (v) => v.cursorText === PROMPT.trimEnd(), 'the cursor after the prompt');
          typeLineInApp(`echo ONE''-$((1+1))`);
          await until(driver, (v) => v.rows.includes('ONE-2') && v.cursorText === PROMPT.trimEnd(), 'tab 1 answering');
          const [first] = await tabIds(driver);
          await newPlainTerminal(driver);
          await until(driver, (v) => v?.cursorText === PROMPT.trimEnd() && v.id !== first, 'tab 2');
          await focusShownTerminal(driver);
          typeLineInApp('less -S big.txt');
          const less = await until(
            driver,
            (v) => v.rows[0] === 'line-1' && v.rows.at(-1)?.startsWith('big.txt'),
            'less on screen',
          );
          const height = less.rows.length;
          await newPlainTerminal(driver);
          await until(driver, (v) => v?.cursorText === PROMPT.trimEnd() && v.rows.length === height, 'tab 3');
          await focusShownTerminal(driver);
          typeLineInApp(`echo THREE''-$((1+2))`);
          await until(driver, (v) => v.rows.includes('THREE-3'), 'tab 3 answering');
          // Tab 4 counts the size changes its program is told of; shown again it answers the count.
          await newPlainTerminal(driver);
          await until(driver, (v) => v?.cursorText === PROMPT.trimEnd() && v.rows.length === height, 'tab 4');
          await focusShownTerminal(driver);
          typeLineInApp(
            `n=0; trap 'n=$((n+1))' WINCH; echo COUNT''ING; while :; do read -r -t 0.2 l && echo "WINCH=$n"; done`,
          );
          await until(driver, (v) => v.rows.includes('COUNTING'), 'tab 4 counting');
          await showTab(driver, 2);

          for (const round of [1, 2]) {
            await press(driver, '[data-mode="home"]', 'the Home mode');
            await waitFor(
              async () => (await driver.findElements(By.css('[data-testid="terminal-area"]'))).length === 0,
              20000,
              'the Home screen',
            );
            await press(driver, '[data-mode="developer"]', 'the Coding mode');
            await waitFor(async () => (await tabIds(driver)).length === 4, 20000, 'the four tabs back');

            // The shells: the whole prompt under the cursor, and keys echo at once.
            for (const [index, word] of [
              [0, 'ONE'],
              [2, 'THREE'],
            ]) {
              await showTab(driver, index);
              const back = await until(
                driver,
                (v) => v.cursorText === PROMPT.trimEnd(),
                `tab ${index + 1}'s prompt whole (round ${round})`,
              );
              assert.ok(
                back.rows.some((r) => r.startsWith(word)),
                `tab ${index + 1} keeps its output`,
              );
              xdotool('type', '--delay', '15', `echo ${word}-R${round}`);
              await until(
                driver,
                (v) => v.cursorText === `${PROMPT}echo ${word}-R${round}`,
                `tab ${index + 1} echoing on its prompt line`,
              );
              xdotool('key', 'Return');
              await until(
                driver,
                (v) => v.rows.includes(`${word}-R${round}`) && v.cursorText === PROMPT.trimEnd(),
                `tab ${index + 1} answering`,
              );
            }

            // The full-screen program: its first and last rows intact, and it takes keys.
            await showTab(driver, 1);
            const view = await until(
              driver,
              (v) => v.rows.length === height && /^line-\d+$/.test(v.rows[0]) && /^(big\.txt|:)/.test(v.rows.at(-1)),
              `less whole (round ${round})`,
            );
            saveArtifact(`terminal-parked-less-${round}.png`, await driver.takeScreenshot(), 'base64');
            const top = Number(view.rows[0].slice(5));
            await focusShownTerminal(driver);
            xdotool('key', 'j');
            await until(
              driver,
              (v) => v.rows[0] === `line-${top + 1}` && /^(big\.txt|:)/.test(v.rows.at(-1)),
              `less scrolled a line (round ${round})`,
            );
          }
          // The window kept its size: no program was told of a new one on the way.
          await showTab(driver, 3);
          await focusShownTerminal(driver);
          xdotool('key', 'Return');
          const counted = await until(
            driver,
            (v) => v.rows.some((r) => r.startsWith('WINCH=')),
            'the count of size changes',
          );
          assert.equal(
            counted.rows.find((r) => r.startsWith('WINCH=')),
            'WINCH=0',
          );

          // A smaller window while they are in the background: each, shown again, has the new
          // size and its program is told it once.
          await showTab(driver, 0);
          await resizeWindow(driver, 1100, 720);
          await until(
            driver,
            (v) => v.rows.length < height && v.cursorText === PROMPT.trimEnd(),
            'tab 1 refitted to the smaller window',
          );
          await showTab(driver, 1);
          const smaller = await until(
            driver,
            (v) => v.rows.length < height && /^line-\d+$/.test(v.rows[0]) && /^(big\.txt|:)/.test(v.rows.at(-1)),
            'less redrawn whole at the new size',
          );
          assert.ok(
            smaller.rows.slice(0, -1).every((r) => /^line-\d+$/.test(r)),
            JSON.stringify(smaller.rows),
          );
          saveArtifact('terminal-parked-less-resized.png', await driver.takeScreenshot(), 'base64');
          await showTab(driver, 3);
          await focusShownTerminal(driver);
          xdotool('key', 'Return');
          const recounted = await until(
            driver,
            (v) => v.rows.filter((r) => r.startsWith('WINCH=')).length === 2,
            'the count after the smaller window',
          );
          assert.equal(recounted.rows.filter((r) => r.startsWith('WINCH=')).at(-1), 'WINCH=1');
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
