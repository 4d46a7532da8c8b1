// The preview as the screen shows it: the X screen grabbed and measured for the previewed page's
// background colour and a mark at the main view's origin, and the panel's fields typed into.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './app.js';
import { artifactsDir, storeSettings } from './page.js';
import { clickOnScreen, press, waitView, withApp, xdotool } from './workspace.js';

// The previewed test pages' own background: found on the screen, it marks where the preview view is.
export const PAGE_RGB = [0, 128, 96];

export const py = (script, args = []) =>
  execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8', timeout: 30000 });

// The X screen as the user sees it (the child view is not in the page's own screenshot): saved,
// and the box of the pixels of the page's background colour measured.
const GRAB = `
import json, sys, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
root = Gdk.get_default_root_window()
pb = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
if sys.argv[1]:
    pb.savev(sys.argv[1], 'png', [], [])
nc, rs, px = pb.get_n_channels(), pb.get_rowstride(), pb.get_pixels()
def box_of(rgb):
    pat = bytes(rgb)
    box = None
    for y in range(pb.get_height()):
        row = px[y * rs: y * rs + pb.get_width() * nc]
        i = row.find(pat)
        while i != -1 and i % nc:
            i = row.find(pat, i + 1)
        if i == -1:
            continue
        j = row.rfind(pat)
        while j != -1 and j % nc:
            j = row.rfind(pat, 0, j + len(pat) - 1)
        x0, x1 = i // nc, j // nc
        box = [x0, y, x1, y] if box is None else [min(box[0], x0), box[1], max(box[2], x1), y]
    return None if box is None else {'x': box[0], 'y': box[1], 'width': box[2] - box[0] + 1, 'height': box[3] - box[1] + 1}
print(json.dumps([box_of(c) for c in json.loads(sys.argv[2])]))
`;

// A small mark of its own colour in the main page's top left corner: where the main web view
// starts on the screen (the window's menu bar sits above it).
export const MARK_RGB = [255, 0, 255];
export const MARK = `const m = document.createElement('div');
  m.id = 'e2e-origin';
  m.style.cssText = 'position:fixed;left:0;top:0;width:3px;height:3px;z-index:2147483647;pointer-events:none;background:rgb(${MARK_RGB.join(',')})';
  document.body.appendChild(m);`;

// The page's box and the main view's origin, as the screen shows them.
export function screen(name = '') {
  if (name) fs.mkdirSync(artifactsDir, { recursive: true });
  const [page, mark] = JSON.parse(
    py(GRAB, [name ? path.join(artifactsDir, name) : '', JSON.stringify([PAGE_RGB, MARK_RGB])]),
  );
  return { page, origin: mark && { x: mark.x, y: mark.y } };
}

export const rect = (driver, css) =>
  driver.executeScript(
    `
  const el = document.querySelector(arguments[0]);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`,
    css,
  );

export const texts = (driver, css) =>
  driver.executeScript(
    'return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.textContent.trim())',
    css,
  );

// The main window: of the X windows by that name (GTK keeps a small hidden one too), the largest.
export function mainWindow() {
  const all = xdotool('search', '--onlyvisible', '--name', '^Moriv$')
    .split('\n')
    .map((id) => {
      const geo = Object.fromEntries(
        xdotool('getwindowgeometry', '--shell', id)
          .split('\n')
          .map((l) => l.split('=')),
      );
      return { id, x: Number(geo.X), y: Number(geo.Y), width: Number(geo.WIDTH), height: Number(geo.HEIGHT) };
    });
  return all.sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

// The preview view on screen, within a pixel of the placeholder. `zoom` is how many screen pixels
// one CSS pixel of the main page takes (a system text scale zooms the page).
export async function viewOverPlaceholder(driver, what, zoom = 1) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        const box = await rect(driver, '[data-testid="preview-placeholder"]');
        const { page, origin } = screen();
        last = { box, page, origin, zoom };
        if (!box || !page || !origin) return null;
        const near = (a, b) => Math.abs(a - b) <= Math.max(1, Math.ceil(zoom));
        const ok =
          near(page.x, origin.x + box.x * zoom) &&
          near(page.y, origin.y + box.y * zoom) &&
          near(page.width, box.width * zoom) &&
          near(page.height, box.height * zoom);
        return ok ? last : null;
      },
      20000,
      what,
    );
  } catch (e) {
    e.message += `\nlast: ${JSON.stringify(last)}`;
    throw e;
  }
}

// Types over a field's text once the field holds the focus (the terminal takes it when it
// starts), and checks what the field got before Enter.
export async function typeInto(driver, css, text, enter = true) {
  const focused = () =>
    driver.executeScript('return document.activeElement === document.querySelector(arguments[0])', css);
  let last = null;
  await waitFor(
    async () => {
      if (!(await focused())) await press(driver, css);
      last = {
        focus: await driver.executeScript(
          'const a = document.activeElement; return a && (a.tagName + "." + a.className + "#" + (a.dataset.testid || ""))',
        ),
      };
      if (!(await focused())) return false;
      // Select all as a user does; a chord in one send leaves Ctrl held in this driver.
      await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
      await driver.findElement(By.css(css)).sendKeys(text);
      last.value = await driver.findElement(By.css(css)).getAttribute('value');
      return last.value === text;
    },
    20000,
    `${text} typed into ${css}`,
  ).catch((e) => {
    e.message += JSON.stringify(last);
    throw e;
  });
  if (enter) await driver.findElement(By.css(css)).sendKeys(Key.ENTER);
}

// Turns the inspect mode on and waits for its prompt.
export async function startInspect(driver) {
  await press(driver, '[data-testid="inspect-toggle"]');
  await waitFor(
    async () => (await texts(driver, '[data-testid="inspect-panel"]'))[0]?.startsWith('Click an element'),
    10000,
    'the inspect prompt',
  );
}

// Clicks the test page's paragraph with the real mouse and answers the selector the panel shows.
// The picker is installed in the page by a command of its own; a click before it is a plain click
// on the paragraph, so the clicks go on until one is picked.
export async function pickParagraph(driver, what) {
  const { origin } = screen();
  const box = await rect(driver, '[data-testid="preview-placeholder"]');
  return waitFor(
    async () => {
      xdotool('mousemove', '--sync', String(origin.x + box.x + 60), String(origin.y + box.y + 130));
      xdotool('click', '1');
      const sel = await texts(driver, '[data-testid="inspect-selector"]');
      return sel.length === 1 && sel[0];
    },
    20000,
    what,
  );
}

/** Waits until the splash is gone, the shell shows its prompt and the preview is open and empty. */
export function waitShellAndEmptyPreview(driver, what) {
  return waitFor(
    () =>
      driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]')
        && !!document.querySelector('[data-testid="preview-empty"]')
        && /[#$] *$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trim() ?? '')`),
    30000,
    what,
  );
}

/** Switches to the project `name` with real clicks in the switcher; resolves once it is shown. */
export async function switchProjectOnScreen(driver, name, what = `the switch to ${name}`) {
  await press(driver, '[data-testid="project-switcher"]');
  const row = await waitFor(
    async () => (await driver.findElements(By.xpath(`//*[@role="dialog"]//button[contains(., "${name}")]`)))[0],
    10000,
    `${name} in the switcher`,
  );
  await clickOnScreen(driver, row, `the switcher's ${name}`);
  await waitView(driver, (v) => v.project === name, what);
}

/** Waits until the preview panel is open with no page. */
export const waitPreviewEmpty = (driver, what) =>
  waitFor(() => driver.executeScript(`return !!document.querySelector('[data-testid="preview-empty"]')`), 20000, what);

/**
 * Runs `body` in the app opened on `first`, its shell ready, its preview open and empty and the
 * page marked at its origin, after one start on `second`: both projects are in the switcher.
 */
export async function withTwoProjectsKnown(home, first, second, body) {
  const secondName = path.basename(second);
  await withApp(home, async ({ driver }) => {
    await storeSettings(driver, [
      ['lastProjectPath', second],
      ['previewOpen', 'true'],
    ]);
  });
  await withApp(home, async ({ driver }) => {
    await waitView(driver, (v) => v.project === secondName && !v.splash, `the ${secondName} workspace`);
    await storeSettings(driver, [['lastProjectPath', first]]);
  });
  await withApp(home, async (app) => {
    const { driver } = app;
    await waitShellAndEmptyPreview(
      driver,
      `the ${path.basename(first)} workspace with its shell and the empty preview`,
    );
    await driver.executeScript(MARK);
    await body(app);
  });
}
