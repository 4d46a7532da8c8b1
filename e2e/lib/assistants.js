// The three AI command-line assistants as a learner installs them (pinned in e2e/assistants/),
// homes whose shell start-up files put them on PATH, and their screens read cell by cell from
// the shown emulator's buffer.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, waitForReading } from './app.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const assistantsBin = path.resolve(here, '../assistants/node_modules/.bin');

// `firstScreen`: what each one draws last on the first screen of a fresh home.
// `notSignedIn`: its own message when asked a question without an account.
// `fewColours`: its warning on a terminal without 24-bit colour, where it has one.
export const ASSISTANTS = [
  {
    bin: 'claude',
    name: 'Claude Code',
    // Offline its welcome ends with the failed connection check; online it asks for a text style.
    firstScreen: /Unable to connect to Anthropic services|Choose the text style/,
    notSignedIn: /Not logged in/,
  },
  {
    bin: 'gemini',
    name: 'Gemini CLI',
    firstScreen: /Do you trust the files in this folder\?[\s\S]*Don't trust/,
    notSignedIn: /Please set an Auth method/,
    // What it says on its first screen in a terminal that does not announce 24-bit colour.
    fewColours: /True color \(24-bit\) support not detected/,
  },
  {
    bin: 'codex',
    name: 'Codex CLI',
    firstScreen: /Welcome to Codex[\s\S]*Press enter to continue/,
    notSignedIn: /Not logged in/,
  },
];

export function assistantsInstalled() {
  return ASSISTANTS.every((a) => fs.existsSync(path.join(assistantsBin, a.bin)));
}

const CI_MARKER =
  /^(CI|CONTINUOUS_INTEGRATION|BUILD_ID|BUILD_NUMBER|RUN_ID|CI_.*|GITHUB_.*|GITEA_ACTIONS|GITLAB_CI|CIRCLECI|TRAVIS|JENKINS_URL|BUILDKITE|TEAMCITY_VERSION|TF_BUILD|DRONE|WOODPECKER)$/;

// The test process's PATH without the assistants' folder (and without relative entries).
function pathWithout(folder) {
  return (process.env.PATH ?? '/usr/local/bin:/usr/bin:/bin')
    .split(':')
    .filter((dir) => dir.startsWith('/') && path.resolve(dir) !== folder)
    .join(':');
}

/**
 * A home whose ~/.bashrc puts the assistants' folder on PATH, as npm's guide has a learner do, with
 * Debian's own ~/.profile (which reads ~/.bashrc) beside it and SHELL=/bin/bash. `appPath`: whether
 * the app's own PATH has the folder too (a desktop session that has it); without, it lacks it.
 */
export function assistantHome({ appPath = false } = {}) {
  const home = makeHome();
  const skel = (file, fallback) => {
    try {
      return fs.readFileSync(path.join('/etc/skel', file), 'utf8');
    } catch {
      return fallback;
    }
  };
  fs.writeFileSync(
    path.join(home.root, '.profile'),
    skel('.profile', 'if [ -n "$BASH_VERSION" ] && [ -f "$HOME/.bashrc" ]; then . "$HOME/.bashrc"; fi\n'),
  );
  fs.writeFileSync(
    path.join(home.root, '.bashrc'),
    `${skel('.bashrc', '')}\n# npm's global packages\nexport PATH="${assistantsBin}:$PATH"\n`,
  );
  // A build machine's markers (CI=true and the like) turn the assistants non-interactive: Gemini
  // CLI then wants an account before it draws anything. A learner's desktop has none of them.
  for (const key of Object.keys(process.env)) if (CI_MARKER.test(key)) home.env[key] = undefined;
  const without = pathWithout(assistantsBin);
  home.env.PATH = appPath ? `${assistantsBin}:${without}` : without;
  home.env.SHELL = '/bin/bash';
  return home;
}

// The shown tab's emulator, found through its view's React state (the page keeps it in a ref):
// its screen as cells, each row [[column, chars, width], ...] for the cells that hold a character,
// plus each row's text.
const SHOWN_CELLS = `
  const panel = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"]');
  if (!panel) return null;
  let term = null;
  const key = Object.keys(panel).find((k) => k.startsWith('__reactFiber$'));
  for (let fiber = key ? panel[key] : null; fiber && !term; fiber = fiber.return) {
    for (let hook = fiber.memoizedState; hook && typeof hook === 'object' && 'next' in hook; hook = hook.next) {
      const value = hook.memoizedState?.current;
      if (value?.term?.buffer?.active) { term = value.term; break; }
    }
  }
  if (!term) return null;
  const buffer = term.buffer.active;
  const rows = [], text = [];
  const cell = buffer.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const row = [];
    for (let x = 0; line && x < term.cols; x++) {
      line.getCell(x, cell);
      const chars = cell.getChars();
      if (chars && chars !== ' ') row.push([x, chars, cell.getWidth()]);
    }
    rows.push(row);
    text.push(line ? line.translateToString(true) : '');
  }
  return { cols: term.cols, rows: term.rows, cells: rows, text, cursor: [buffer.cursorX, buffer.cursorY] };`;

export function shownCells(driver) {
  return driver.executeScript(SHOWN_CELLS);
}

/** Waits until the shown emulator's screen text matches `pattern`; answers that screen. */
export function waitForScreen(driver, pattern, what, deadlineMs = 30000) {
  return waitForReading(
    () => shownCells(driver),
    (s) => s !== null && pattern.test(s.text.join('\n')),
    what,
    deadlineMs,
    (last) => `last screen:\n${last ? last.text.join('\n') : '(no emulator shown)'}`,
  );
}

/**
 * Where a screen's frames are not straight: each box (a ╭ … ╮ top, a ╰ … ╯ bottom) must have its
 * left and right border in the same column on every row, and every rule (a row of ─ alone, at
 * least 20 long) must end in one column with the others. Answers the boxes and rules found and
 * a list of faults, each naming the row.
 */
export function frameFaults(screen) {
  const faults = [];
  const at = (y, x) => screen.cells[y].find((c) => c[0] === x)?.[1];
  const boxes = [];
  screen.cells.forEach((row, y) => {
    for (const [left, ch] of row) {
      if (ch !== '╭') continue;
      const right = row.find((c) => c[0] > left && (c[1] === '╮' || c[1] === '╭'));
      if (!right || right[1] !== '╮') {
        faults.push(`row ${y}: a box's top at column ${left} has no ╮ after it: ${screen.text[y]}`);
        continue;
      }
      let bottom = -1;
      for (let yy = y + 1; yy < screen.cells.length && bottom < 0; yy++) if (at(yy, left) === '╰') bottom = yy;
      if (bottom < 0) {
        // Cut by the screen's last row, or drawn one column off: where is its bottom?
        const off = screen.cells.findIndex((r, yy) => yy > y && r.some((c) => c[1] === '╰'));
        faults.push(
          off >= 0
            ? `row ${off}: the bottom of the box from row ${y} is not under column ${left}: ${screen.text[off]}`
            : `row ${y}: a box's top at column ${left} has no bottom on the screen`,
        );
        continue;
      }
      boxes.push({ top: y, bottom, left, right: right[0] });
      if (at(bottom, right[0]) !== '╯')
        faults.push(
          `row ${bottom}: the box's bottom right corner is not in column ${right[0]}: ${screen.text[bottom]}`,
        );
      for (let yy = y + 1; yy < bottom; yy++) {
        if (at(yy, left) !== '│') faults.push(`row ${yy}: no │ in column ${left}: ${screen.text[yy]}`);
        if (at(yy, right[0]) !== '│') {
          const bar = screen.cells[yy].filter((c) => c[1] === '│' && c[0] > left).map((c) => c[0]);
          faults.push(
            `row ${yy}: the right border is in column ${bar.join(',') || '(none)'}, not ${right[0]}: ${screen.text[yy]}`,
          );
        }
      }
    }
  });
  const rules = [];
  screen.cells.forEach((row, y) => {
    if (row.length >= 20 && row.every((c) => c[1] === '─')) rules.push({ row: y, end: row[row.length - 1][0] });
  });
  for (const rule of rules)
    if (rule.end !== rules[0].end)
      faults.push(
        `row ${rule.row}: a rule ends in column ${rule.end}, the one on row ${rules[0].row} in ${rules[0].end}`,
      );
  return { boxes, rules, faults };
}
