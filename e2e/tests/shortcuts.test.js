// Page shortcuts pressed as real keys in the real window: they follow the key's place on the
// keyboard, so a Russian layout still opens a tab with Ctrl and the key marked T.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import {
  gitProject,
  runTypedInShownTerminal,
  waitShownTerminalFocused,
  waitView,
  withApp,
  xdotool,
} from '../lib/workspace.js';

const layout = (name) => execFileSync('setxkbmap', ['-layout', name], { timeout: 10000 });

describe('shortcuts in the real window', () => {
  test(
    'Ctrl+T opens a tab and the palette opens on Ctrl+K, also with a Cyrillic layout',
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      const delta = gitProject(home.root, 'delta', { 'a.txt': 'a\n' });
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [['lastProjectPath', delta]]);
        });
        await withApp(home, async ({ driver }) => {
          await waitView(
            driver,
            (v) => v.project === 'delta' && v.tabs.length === 1 && !v.splash,
            'the delta workspace',
          );
          await driver.executeScript(
            `window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push([e.code, e.key]), true);`,
          );
          const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
          xdotool('windowfocus', '--sync', win);

          xdotool('key', 'ctrl+t');
          await waitView(driver, (v) => v.tabs.length === 2, 'a second tab from Ctrl+T');
          // A new tab holds the keyboard, and there Ctrl+T and Ctrl+K are the shell's: each next
          // press is made outside it, as the first was.
          const leaveTerminal = async () => {
            await waitShownTerminalFocused(driver, 'the new tab holding the keyboard');
            await driver.executeScript('document.activeElement.blur()');
          };
          await leaveTerminal();

          layout('ru');
          try {
            // Under the Russian layout the key marked T types "е".
            xdotool('key', 'ctrl+Cyrillic_ie');
            await waitView(
              driver,
              (v) => v.tabs.length === 3,
              'a third tab from Ctrl and the T key under a Russian layout',
            );
            const keys = await driver.executeScript('return window.__keys');
            assert.ok(
              keys.some(([code, key]) => code === 'KeyT' && key.toLowerCase() === 'е'),
              JSON.stringify(keys),
            );

            await leaveTerminal();
            xdotool('key', 'ctrl+Cyrillic_el');
            const palette = await waitFor(
              () => driver.executeScript(`return document.querySelector('[cmdk-root]') ? true : null`),
              10000,
              'the palette from Ctrl+K',
            );
            assert.equal(palette, true);
            saveArtifact('palette-russian-layout.png', await driver.takeScreenshot(), 'base64');
          } finally {
            layout('us');
          }
        });
      } finally {
        home.cleanup();
      }
    },
  );

  test(
    "in a terminal plain Ctrl keys are the shell's and Ctrl+Shift runs the app's shortcut",
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      const echo = gitProject(home.root, 'echo', { 'a.txt': 'a\n' });
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [['lastProjectPath', echo]]);
        });
        await withApp(home, async ({ driver }) => {
          await waitView(
            driver,
            (v) => v.project === 'echo' && v.tabs.length === 1 && /[$#] ?$/.test(v.output),
            'the echo workspace',
          );
          const screen = await driver.findElement(
            By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'),
          );
          await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
          await waitFor(
            () => driver.executeScript(`return !!document.activeElement?.closest('.xterm')`),
            10000,
            'the terminal focused',
          );
          const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
          xdotool('windowfocus', '--sync', win);

          // Ctrl+W erases the word before the cursor in the shell and closes no tab.
          xdotool('type', '--delay', '20', 'echo kept-word erased-word');
          xdotool('key', 'ctrl+w');
          xdotool('key', 'Return');
          await waitView(driver, (v) => /^kept-word$/m.test(v.output), 'the shell erasing a word on Ctrl+W');
          assert.equal((await waitView(driver, () => true, 'the view')).tabs.length, 1);

          // Ctrl+Shift+T opens a terminal tab as mod+t does, and the shell does not see it.
          xdotool('key', 'ctrl+shift+t');
          const opened = await waitView(driver, (v) => v.tabs.length === 2, 'a second tab from Ctrl+Shift+T');
          saveArtifact('terminal-ctrl-shift-t.png', await driver.takeScreenshot(), 'base64');
          assert.deepEqual(opened.toasts, []);

          // A tab the user opens or picks takes the keyboard: the next line runs in its shell, never
          // in the one now hidden.
          const runTyped = (word, what) => runTypedInShownTerminal(driver, word, what);
          await runTyped('second-tab', "the second tab's shell running the typed line");

          await driver.findElement(By.css('[data-testid="new-terminal"]')).click();
          const plain = await waitFor(
            async () => (await driver.findElements(By.css('[data-testid="new-terminal-menu"] button')))[0],
            10000,
            'the new-terminal menu',
          );
          await plain.click();
          await waitView(driver, (v) => v.tabs.length === 3, 'a third tab from the menu');
          await runTyped('third-tab', "the third tab's shell running the typed line");

          await (await driver.findElements(By.css('[data-testid="terminal-row"]')))[0].click();
          const first = await runTyped('first-again', "the first tab's shell, picked by its row");
          assert.doesNotMatch(first.output, /second-tab|third-tab/);
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
