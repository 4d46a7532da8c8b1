// A shell tab in the real window as the assistants use it: wide characters take two cells,
// Shift+Enter sends ESC CR while Enter and Ctrl+C stay what they were, Ctrl+Shift+C and
// Ctrl+Shift+V copy and paste through the system clipboard (a paste bracketed when the program
// asked for it), and a program's OSC 52 request sets the clipboard but never reads it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { makeHome, waitFor } from '../lib/app.js';
import { clipboardText, copyFromAnotherProgram } from '../lib/clipboard.js';
import { saveArtifact, screenArtifact, storeSettings } from '../lib/page.js';
import { CELL_AT, SCREEN_OF, focusShownTerminal, typeLine, waitScreen } from '../lib/terminal.js';
import {
  focusAppWindow,
  gitProject,
  openAppMenu,
  waitShownTerminalFocused,
  windowGeometry,
  withApp,
  xdotool,
} from '../lib/workspace.js';

// The shown emulator's rows as drawn, once `check` holds for them.
const untilRows = async (driver, check, what) => (await waitScreen(driver, (s) => check(s.rows), what)).rows;

async function withShell(name, fn) {
  const home = makeHome();
  const dir = gitProject(home.root, name, { 'README.md': 'hello\n' });
  try {
    await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir]]));
    await withApp(home, async (app) => {
      const { driver } = app;
      await waitFor(
        () =>
          driver.executeScript(
            `return /[$#] ?$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '')`,
          ),
        30000,
        'the first terminal and its prompt',
      );
      await focusShownTerminal(driver);
      focusAppWindow();
      await fn(driver, app);
    });
  } finally {
    home.cleanup();
  }
}

describe('a terminal as the assistants use it', () => {
  test(
    'wide characters take two cells, and the keys reach the program as terminals send them',
    { timeout: 180000 },
    async () => {
      await withShell('keys', async (driver) => {
        // A line of the full width less one, after a two-cell character: it wraps its last "|".
        // The bytes are written out, so the shell's locale does not matter.
        typeLine(
          `clear; c=$(tput cols); for ch in '\\360\\237\\244\\226' '\\344\\270\\255'; do printf "$ch%$((c-2))s|\\n" '' | tr ' ' .; done; echo WIDTHS-DONE`,
        );
        const wide = await untilRows(driver, (r) => r.includes('WIDTHS-DONE'), 'the wide lines');
        const bars = wide.filter((r) => r === '|');
        assert.equal(
          bars.length,
          2,
          `the emoji and the CJK character each push "|" to the next row: ${JSON.stringify(wide)}`,
        );
        saveArtifact('terminal-wide-characters.png', await driver.takeScreenshot(), 'base64');

        // The bytes the keys send, read raw: Shift+Enter, Enter, Ctrl+C, then "x".
        typeLine(
          `clear; stty raw -echo; echo READ''ING; head -c5 | od -An -tx1 | tr -s ' ' | sed 's/^/KEYS:/'; stty sane`,
        );
        await untilRows(driver, (r) => r.includes('READING'), 'the raw read to start');
        for (const key of ['shift+Return', 'Return', 'ctrl+c', 'x']) xdotool('key', key);
        const read = await untilRows(
          driver,
          (r) => r.some((l) => l.trim().startsWith('KEYS:')),
          'the bytes the keys sent',
        );
        assert.equal(read.find((l) => l.trim().startsWith('KEYS:')).trim(), 'KEYS: 1b 0d 0d 03 78');
      });
    },
  );

  test(
    'Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes it bracketed, OSC 52 sets the clipboard and never reads it',
    { timeout: 180000 },
    async () => {
      await withShell('clipboard', async (driver, app) => {
        typeLine(`clear; echo COPY''ME-$((40+2))`);
        await untilRows(driver, (r) => r.includes('COPYME-42'), 'the word to copy');
        // A double click with the real pointer selects the word.
        // The row's place on screen: the web view fills the window below its menu bar.
        const at = await waitFor(
          () =>
            driver.executeScript(`
            const panel = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
            const row = (${SCREEN_OF}(panel)?.rows ?? []).findIndex((r) => r.trim() === 'COPYME-42');
            if (row < 0) return null;
            const b = ${CELL_AT}(panel, row, 2);
            return { x: b.x, y: b.y, w: innerWidth, h: innerHeight, s: devicePixelRatio };`),
          20000,
          'the word on screen',
        );
        const g = windowGeometry(focusAppWindow());
        const point = {
          x: Math.round(g.X + g.WIDTH - at.w * at.s + at.x * at.s),
          y: Math.round(g.Y + g.HEIGHT - at.h * at.s + at.y * at.s),
        };
        xdotool(
          'mousemove',
          '--sync',
          String(point.x),
          String(point.y),
          'click',
          '--repeat',
          '2',
          '--delay',
          '80',
          '1',
        );
        await waitFor(
          () =>
            driver.executeScript(
              `return !!${SCREEN_OF}(document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]'))?.selection`,
            ),
          10000,
          'a selection drawn',
        );
        saveArtifact('terminal-selection.png', await driver.takeScreenshot(), 'base64');
        // Edit ▸ Copy, with the terminal holding the keyboard, copies its selection.
        const stopFirst = await copyFromAnotherProgram('FROM-OUTSIDE');
        await waitShownTerminalFocused(driver);
        // The menu bar's first menu, then the next one (Edit), and its fourth item, Copy.
        await openAppMenu(g);
        xdotool('key', 'Right');
        screenArtifact('terminal-edit-menu.png', g);
        for (const key of ['Down', 'Down', 'Down', 'Down', 'Return']) xdotool('key', key);
        await waitFor(() => app.log().includes('Menu event: copy'), 10000, 'Copy chosen from the Edit menu');
        await waitFor(() => clipboardText() === 'COPYME-42', 10000, 'the selection copied by the Edit menu');
        stopFirst();

        // Ctrl+Shift+C copies it too.
        const stopSecond = await copyFromAnotherProgram('FROM-OUTSIDE');
        xdotool('key', 'ctrl+shift+c');
        await waitFor(() => clipboardText() === 'COPYME-42', 10000, 'the selection copied by Ctrl+Shift+C');
        stopSecond();

        // Ctrl+Shift+V pastes what another program copied, as one bracketed paste when the program
        // asked for them.
        const stopThird = await copyFromAnotherProgram('FROM-OUTSIDE');
        typeLine(
          `clear; printf '\\e[?2004h'; stty raw -echo; echo READ''ING; head -c24 | od -An -c | tr -d ' \\n' | sed 's/^/PASTE:/'; printf '\\e[?2004l'; stty sane; echo`,
        );
        await untilRows(driver, (r) => r.includes('READING'), 'the raw read to start');
        xdotool('key', 'ctrl+shift+v');
        const pasted = await untilRows(driver, (r) => r.some((l) => l.trim().startsWith('PASTE:')), 'the pasted bytes');
        assert.equal(pasted.find((l) => l.trim().startsWith('PASTE:')).trim(), 'PASTE:033[200~FROM-OUTSIDE033[201~');
        stopThird();

        // OSC 52: set, then a read request that must stay unanswered (nothing arrives to read).
        typeLine(
          `clear; printf '\\e]52;c;%s\\a' "$(printf 'from-osc-52 \\360\\237\\244\\226' | base64)"; echo OSC-SET`,
        );
        await untilRows(driver, (r) => r.includes('OSC-SET'), 'the set request written');
        await waitFor(() => clipboardText() === 'from-osc-52 \u{1F916}', 10000, 'the clipboard set by OSC 52');
        typeLine(
          `clear; stty raw -echo; printf '\\e]52;c;?\\a'; timeout 2 head -c1 | od -An -tx1 | sed 's/^/ANSWER:/'; stty sane; echo OSC-READ-DONE`,
        );
        const answer = await untilRows(
          driver,
          (r) => r.some((l) => l.trim() === 'OSC-READ-DONE'),
          'the read request to time out',
        );
        assert.ok(!answer.some((l) => /^\s*ANSWER:\s*\S/.test(l)), `no answer to the read: ${JSON.stringify(answer)}`);
        assert.equal(clipboardText(), 'from-osc-52 \u{1F916}');
      });
    },
  );
  test('typed spaces reach the program and leave WebKit no undo step', { timeout: 180000 }, async () => {
    await withShell('spaces', async (driver) => {
      // xterm reads a space at its keypress; the browser put each one into xterm's input field
      // as its own edit too, and kept an undo step for it, with the nodes it replaced, for the
      // life of the page.
      const field = `document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-helper-textarea')`;
      for (let round = 1; round <= 3; round++) {
        typeLine(`echo SP''ACED-${round} a b  c`);
        await untilRows(
          driver,
          (r) => r.some((l) => l.trim() === `SPACED-${round} a b c`),
          `round ${round}'s spaced line`,
        );
      }
      // Typed at a typist's pace, with no pause in which the field's caret is put away.
      xdotool('type', '--delay', '20', `echo TRAIL''ING x   y`);
      xdotool('key', 'Return');
      await untilRows(driver, (r) => r.some((l) => l.trim() === 'TRAILING x y'), 'the last spaced line');
      const { undo } = await waitFor(
        () => driver.executeScript(`return ${field} ? { undo: document.queryCommandEnabled('undo') } : null;`),
        10000,
        "the terminal's input field",
      );
      assert.equal(undo, false, 'WebKit keeps no undo step for keys the terminal took');
    });
  });
});
