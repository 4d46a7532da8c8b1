// The open workspace as the end-to-end tests meet it: a git project on disk, the app around a
// test, and what the workspace shows, read from the page.
import { execFileSync, spawn } from 'node:child_process';
import { launch, waitFor, waitForReading } from './app.js';
import { projectFolder } from './editor.js';
import { storeSettings, waitForMainShown } from './page.js';

export function gitProject(root, name, files) {
  const dir = projectFolder(root, name, files);
  const git = (...args) => execFileSync('git', args, { cwd: dir, stdio: 'ignore' });
  git('init', '-q', '-b', 'main');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'add', '.');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first');
  return dir;
}

// `moreLog` adds the end of another log to a failure's message (a server's, say).
export async function withApp(home, fn, moreLog = null) {
  const app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    return await fn(app);
  } catch (e) {
    e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
    if (moreLog) e.message += `\n${moreLog().slice(-3000)}`;
    throw e;
  } finally {
    await app.quit();
  }
}

// A launch that leaves `dir` as the last project (and the preview closed), then a second launch
// that opens it; `fn` runs once the project's root listing shows `entries` rows.
export async function withProjectReopened(home, dir, entries, fn) {
  await withApp(home, ({ driver }) =>
    storeSettings(driver, [
      ['lastProjectPath', dir],
      ['previewOpen', 'false'],
    ]),
  );
  return withApp(home, async (app) => {
    await waitFor(
      () =>
        app.driver.executeScript(
          `return document.querySelectorAll('[data-testid="file-entry"]').length >= arguments[0]`,
          entries,
        ),
      20000,
      'the root listing',
    );
    return fn(app);
  });
}

// What the workspace shows, read from the page.
export function workspaceView(driver) {
  return driver.executeScript(`
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.trim());
    return {
      start: !!document.querySelector('[data-testid="start-screen"]'),
      splash: !!document.querySelector('[data-testid="splash-overlay"]'),
      project: document.querySelector('[data-testid="project-switcher"]')?.textContent.trim() ?? null,
      tabs: text('[data-testid="terminal-tab"]'),
      files: text('[data-testid="file-entry"]'),
      branch: document.querySelector('[data-testid="git-branch"]')?.textContent.trim() ?? null,
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      toasts: text('[data-sonner-toast]'),
    };`);
}

export async function waitView(driver, check, what) {
  return waitForReading(
    () => workspaceView(driver),
    check,
    what,
    20000,
    (last) => `last view: ${JSON.stringify({ ...last, output: last?.output.slice(-200) })}`,
  );
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

/**
 * Alt+F4 to the app's window `win`, made active through the window manager, whose key it is. Under
 * load the window manager has dropped the key, which then reached no app: it is sent once more
 * when the app logged no close request. What the app does with a close it got is the caller's to
 * check.
 */
export async function altF4(app, win) {
  const asked = () => app.log().split('Window close requested').length - 1;
  const before = asked();
  for (let attempt = 0; attempt < 2; attempt++) {
    xdotool('windowactivate', '--sync', win);
    xdotool('key', 'alt+F4');
    if (await waitFor(() => asked() > before, 10000, 'the close request').catch(() => false)) return;
  }
  throw new Error('the app got no close request from Alt+F4, twice');
}

/** Real key events, through the driver, into what holds the keyboard. */
export const typeKeys = (driver, ...keys) =>
  driver
    .actions()
    .sendKeys(...keys)
    .perform();

/** Gives the keyboard to the app's window; answers the window. */
export function focusAppWindow() {
  const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  xdotool('windowfocus', '--sync', win);
  return win;
}

/** Waits until the emulator of the tab on screen holds the keyboard. */
export function waitShownTerminalFocused(driver, what = 'the shown tab holding the keyboard') {
  return waitFor(
    () =>
      driver.executeScript(
        `return !!document.activeElement?.closest('[data-testid="xterm-panel"][aria-hidden="false"] .xterm')`,
      ),
    10000,
    what,
  );
}

/**
 * Once the tab on screen holds the keyboard, types `echo WORD` with real X keys and waits for the
 * shell's line with WORD. The quotes split into the typed word keep the typed line from matching.
 */
export async function runTypedInShownTerminal(driver, word, what, focusedWhat) {
  await waitShownTerminalFocused(driver, focusedWhat);
  focusAppWindow();
  xdotool('type', '--delay', '20', `echo ${word.slice(0, 3)}''${word.slice(3)}`);
  xdotool('key', 'Return');
  return waitView(driver, (v) => new RegExp(`^${word}$`, 'm').test(v.output), what);
}

/**
 * Gives the keyboard to another window, runs `meanwhile`, and gives it back to Moriv's window: the
 * page sees its window lose the focus and get it back, as when the user switches programs.
 */
export async function awayAndBack(meanwhile) {
  const moriv = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  const other = spawn('xmessage', ['-title', 'elsewhere', 'another program'], { stdio: 'ignore' });
  try {
    const elsewhere = await waitFor(
      () => {
        try {
          return xdotool('search', '--onlyvisible', '--name', '^elsewhere$').split('\n')[0];
        } catch {
          return null;
        }
      },
      10000,
      'another window',
    );
    xdotool('windowfocus', '--sync', elsewhere);
    await meanwhile();
    xdotool('windowfocus', '--sync', moriv);
  } finally {
    other.kill();
  }
}

// `visible`: only once it is mapped on screen, since X refuses to focus a window before that.
function folderChooser(visible = false) {
  try {
    const only = visible ? ['--onlyvisible'] : [];
    return xdotool('search', ...only, '--name', '^Select project folder$').split('\n')[0] || null;
  } catch {
    return null; // xdotool fails when nothing matches
  }
}

// The visible X windows; xdotool fails when none matches.
function visibleWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Opens the window's first menu ("Moriv", at the top left of the window at `geo`) with the real
// pointer; resolves once its popup is on screen, so the keys that follow go to the menu.
export async function openAppMenu(geo) {
  const before = new Set(visibleWindows());
  xdotool('mousemove', String(Number(geo.X) + 24), String(Number(geo.Y) + 12));
  xdotool('click', '1');
  await waitFor(() => visibleWindows().some((w) => !before.has(w)), 10000, 'the menu to open');
}

// The text of X's PRIMARY selection: what is selected on screen, as GTK's entries publish it.
const PRIMARY = `
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
print(Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).wait_for_text() or '', end='')`;

function primarySelection() {
  try {
    // Without the accessibility bridge: it would wait seconds for a bus that does not answer.
    return execFileSync('/usr/bin/python3', ['-c', PRIMARY], {
      encoding: 'utf8',
      timeout: 10000,
      env: { ...process.env, NO_AT_BRIDGE: '1' },
    });
  } catch {
    return null;
  }
}

// Answers the real GTK folder chooser as a user would: Ctrl+L, the path, Enter.
export async function chooseFolder(folder) {
  const id = await waitFor(() => folderChooser(true), 15000, 'the folder chooser');
  xdotool('windowfocus', '--sync', id);
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '20', folder);
  // Once the chooser has read the folder's parent, the entry offers a completion ("/") as
  // selected text; Delete drops it, as a user would, so that Enter chooses the typed folder
  // instead of going into it.
  await waitFor(() => primarySelection() === '/', 15000, "the entry's completion");
  xdotool('key', 'Delete');
  xdotool('key', 'Return');
  await waitFor(() => !folderChooser(), 10000, 'the folder chooser to close');
}

// A click as a user makes it: it waits out what still covers the target (the splash, a fading
// dialog) or a target not on screen yet, instead of failing on the first try. `selector` is CSS,
// or a locator such as By.xpath(…).
const NOT_YET = new Set([
  'ElementClickInterceptedError',
  'NoSuchElementError',
  'MoveTargetOutOfBoundsError',
  'StaleElementReferenceError',
]);

export function press(driver, selector, what = String(selector)) {
  const locator = typeof selector === 'string' ? { css: selector } : selector;
  return waitFor(
    async () => {
      try {
        await driver.findElement(locator).click();
        return true;
      } catch (e) {
        if (NOT_YET.has(e.name)) return false;
        throw e;
      }
    },
    20000,
    what,
  );
}

// Opens a plain terminal tab from the "New terminal" menu; resolves once the menu has closed (it
// hands the focus back to its button as it goes, so a terminal takes it only after).
export async function newPlainTerminal(driver) {
  await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
  await press(
    driver,
    { xpath: '//*[@data-testid="new-terminal-menu"]//button[normalize-space(.)="Terminal"]' },
    "the menu's Terminal",
  );
  await waitFor(
    async () => (await driver.findElements({ css: '[data-testid="new-terminal-menu"]' })).length === 0,
    10000,
    'the menu to close',
  );
}

// Shows the side panel on the tab of the activity-bar button `label`, and resolves once it stays
// there at its full width. A click retried after a slow first one can land twice and fold the panel
// again, its content still in the page at zero width; the button's pressed state tells whether the
// panel is open on its tab.
export async function openSidePanel(driver, label) {
  const button = `[data-testid="activity-button"][aria-label="${label}"]`;
  let width = -1;
  await waitFor(
    async () => {
      const s = await driver.executeScript(
        `
      const panel = document.querySelector('[data-testid="side-panel"]');
      return {
        shown: document.querySelector(arguments[0])?.getAttribute('aria-pressed') === 'true',
        width: panel?.getBoundingClientRect().width ?? 0,
      };`,
        button,
      );
      if (!s.shown) {
        await press(driver, button, `the ${label} button`);
        width = -1;
        return false;
      }
      const settled = s.width > 100 && s.width === width;
      width = s.width;
      return settled;
    },
    30000,
    `the ${label} panel open`,
  );
}

// Moves the pointer onto the element `locate` finds; retried while the element is still sliding
// into view or being rendered again.
export function hover(driver, locate, what, offset = {}) {
  return waitFor(
    async () => {
      try {
        const el = await locate();
        await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" })', el);
        await driver
          .actions()
          .move({ origin: el, ...offset })
          .perform();
        return el;
      } catch (e) {
        if (NOT_YET.has(e.name)) return null;
        throw e;
      }
    },
    20000,
    what,
  );
}

// A window's place on the screen and its size. xdotool's own geometry counts a window manager's
// frame offset twice; xwininfo's absolute corner is right with a frame and without.
export function windowGeometry(win) {
  const info = execFileSync('xwininfo', ['-id', String(win)], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    X: num('Absolute upper-left X'),
    Y: num('Absolute upper-left Y'),
    WIDTH: num('Width'),
    HEIGHT: num('Height'),
  };
}

// The one visible app window: its X id and geometry (X, Y, WIDTH, HEIGHT).
function visibleWindow() {
  const windows = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean);
  if (windows.length !== 1) throw new Error(`expected one visible Moriv window, found ${windows.length}`);
  return { id: windows[0], geometry: windowGeometry(windows[0]) };
}

// Resizes the app window as the window manager would, and resolves once the page has the new width.
export async function resizeWindow(driver, width, height) {
  xdotool('windowsize', '--sync', visibleWindow().id, String(width), String(height));
  await waitFor(
    () => driver.executeScript('return innerWidth === arguments[0]', width),
    10000,
    `the page ${width} px wide`,
  );
}

// The element's centre in screen pixels, once it is laid out, still (not sliding in) and nothing
// covers it; null until then. The web view fills the window below the menu bar, so the window's
// size less the viewport's is the view's offset inside it.
export async function screenPoint(driver, el) {
  const at = await driver.executeAsyncScript(
    `
    const el = arguments[0], done = arguments[arguments.length - 1];
    if (!el.isConnected) return done(null);
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const before = el.getBoundingClientRect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const r = el.getBoundingClientRect();
      const moved = ['left', 'top', 'width', 'height'].some((k) => Math.abs(r[k] - before[k]) > 0.5);
      if (moved || r.width === 0 || r.height === 0) return done(null);
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === el || el.contains(hit))) return done(null);
      done({ x, y, width: innerWidth, height: innerHeight, scale: devicePixelRatio });
    }));`,
    el,
  );
  if (!at) return null;
  const { geometry } = visibleWindow();
  const left = geometry.X + (geometry.WIDTH - at.width * at.scale);
  const top = geometry.Y + (geometry.HEIGHT - at.height * at.scale);
  return { x: Math.round(left + at.x * at.scale), y: Math.round(top + at.y * at.scale) };
}

// A click with the real pointer at the element's place on screen, for a click whose handler runs
// a native modal dialog (the folder chooser): a WebDriver click there does not return until the
// dialog is gone. `target` is an element or a locator; waits out what still covers it.
export async function clickOnScreen(driver, target, what = 'the element on screen') {
  const point = await waitFor(
    async () => {
      try {
        const el = typeof target.getRect === 'function' ? target : await driver.findElement(target);
        return await screenPoint(driver, el);
      } catch (e) {
        if (NOT_YET.has(e.name)) return null;
        throw e;
      }
    },
    20000,
    what,
  );
  xdotool('mousemove', '--sync', String(point.x), String(point.y), 'click', '1');
}

// A click (or, with button 3, a right click) with the real pointer at the element's centre as laid
// out now, without waiting for animation frames: an idle page under a modal dialog may draw none.
export async function clickNow(driver, locator, button = 1) {
  const el = await driver.findElement(locator);
  const r = await driver.executeScript(
    'const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: innerWidth, h: innerHeight, s: devicePixelRatio };',
    el,
  );
  const windows = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean);
  if (windows.length !== 1) throw new Error(`expected one visible Moriv window, found ${windows.length}`);
  const g = windowGeometry(windows[0]);
  const x = Math.round(g.X + g.WIDTH - r.w * r.s + r.x * r.s);
  const y = Math.round(g.Y + g.HEIGHT - r.h * r.s + r.y * r.s);
  xdotool('mousemove', '--sync', String(x), String(y), 'click', String(button));
  return g;
}
