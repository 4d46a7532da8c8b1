// The terminal area as the tests read and drive it: the tab strip with the shown tab's text copy,
// the shown emulator's rows as drawn, and real keys into it.
import { By } from 'selenium-webdriver';
import { waitForReading } from './app.js';
import { waitShownTerminalFocused, xdotool } from './workspace.js';

const SHOWN = '[data-testid="xterm-panel"][aria-hidden="false"]';

/**
 * Page-side expression: a function of a terminal panel giving its emulator's screen (rows as text
 * with trailing blanks cut, the cursor's row and column, the columns), or null. The emulator may
 * draw on a canvas, so the rows are read from the emulator, not from the drawn elements.
 */
export const SCREEN_OF = `((panel) => panel?.querySelector('[data-renderer]')?.readScreen?.() ?? null)`;

/**
 * Page-side expression: a function of a terminal panel, a row and a column giving the middle of
 * that cell in page coordinates, from the emulator's screen box and its grid.
 */
export const CELL_AT = `((panel, row, col) => {
  const box = panel.querySelector('.xterm-screen').getBoundingClientRect();
  const s = ${SCREEN_OF}(panel);
  const w = box.width / s.cols, h = box.height / s.rows.length;
  return { x: box.left + (col + 0.5) * w, y: box.top + (row + 0.5) * h, width: w, height: h };
})`;

/**
 * The tab strip and the shown tab's text copy: each tab's label, the selected one's index, each
 * tab's finished-process dot, the text the page mirrors for readers, the page errors a test
 * collects in `window.__pageErrors`, and whether the page shows its critical error.
 */
export function terminalView(driver) {
  return driver.executeScript(`
    const rows = Array.from(document.querySelectorAll('[data-testid="terminal-row"]'));
    return {
      tabs: rows.map((r) => r.querySelector('[data-testid="terminal-tab"]')?.textContent.trim() ?? ''),
      active: rows.findIndex((r) => r.getAttribute('aria-selected') === 'true'),
      dots: rows.map((r) => r.querySelector('[data-testid="terminal-dot"]')?.getAttribute('title') ?? null),
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      errors: window.__pageErrors ?? [],
      crashed: /critical error/.test(document.body?.textContent ?? ''),
    };`);
}

/**
 * The shown emulator as drawn: its terminal id, its rows' texts (blanks at the end cut), the
 * cursor's row and that row's text, with the tabs' labels and the text copy. No emulator shown:
 * no id, no rows.
 */
export function shownScreen(driver) {
  return driver.executeScript(`
    const panel = document.querySelector('${SHOWN}');
    const screen = ${SCREEN_OF}(panel);
    const rows = screen?.rows ?? [];
    const row = screen?.cursorRow ?? -1;
    return {
      id: panel?.dataset.termId ?? null,
      rows,
      cursorRow: row,
      cursorText: row >= 0 ? rows[row] : null,
      tabs: Array.from(document.querySelectorAll('[data-testid="terminal-tab"]')).map((t) => t.textContent.trim()),
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
    };`);
}

/** Waits until `check(read(driver))` holds, `terminalView` unless told; answers that reading. */
export const waitTerminal = (driver, check, what, deadlineMs = 20000, read = terminalView) =>
  waitForReading(
    () => read(driver),
    check,
    what,
    deadlineMs,
    (last) => `last view: ${JSON.stringify({ ...last, output: last?.output.slice(-300) })}`,
  );

/** Waits until `check(shownScreen)` holds; answers that screen. */
export const waitScreen = (driver, check, what, deadlineMs = 20000) =>
  waitForReading(
    () => shownScreen(driver),
    check,
    what,
    deadlineMs,
    (last) => `last screen: ${JSON.stringify({ ...last, output: last?.output.slice(-300) })}`,
  );

/** Clicks into the shown emulator and waits until it holds the keyboard. */
export async function focusShownTerminal(driver) {
  const screen = await driver.findElement(By.css(`${SHOWN} .xterm-screen`));
  await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
  await waitShownTerminalFocused(driver);
}

/** A line typed with real X keys into the window that has the keyboard, then Enter. */
export function typeLine(line) {
  xdotool('type', '--delay', '15', line);
  xdotool('key', 'Return');
}
