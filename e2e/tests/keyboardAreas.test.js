// The keyboard alone in the real window: F6 and Shift+F6 move between the areas and out of the
// terminal (whose shell keeps Tab), a dialog gives the keyboard back as it closes, every Tab stop
// shows its ring, and the command palette's texts read at 4.5:1 as the screen shows them.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { makeHome, waitFor } from '../lib/app.js';
import { artifactsDir, saveArtifact, storeSettings } from '../lib/page.js';
import { py } from '../lib/preview.js';
import { focusShownTerminal } from '../lib/terminal.js';
import { fileRow } from '../lib/editor.js';
import { focusAppWindow, gitProject, press, waitShownTerminalFocused, withApp, xdotool } from '../lib/workspace.js';

const ORDER = ['header', 'side', 'editor', 'terminal', 'preview', 'mentor'];

// Where the keyboard is: its area, what it is, and whether a ring is seen around it.
const FOCUSED = `
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const style = getComputedStyle(el);
  let opacity = 1;
  for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
  const r = el.getBoundingClientRect();
  return {
    area: el.closest('[data-focus-area]')?.getAttribute('data-focus-area') ?? '',
    what: el.tagName.toLowerCase() + ' ' + (el.getAttribute('aria-label') ?? el.getAttribute('data-testid') ?? el.textContent.trim().slice(0, 30)),
    terminal: !!el.closest('.xterm'),
    editorText: !!el.closest('.cm-content'),
    ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1 && !/rgba\\(.*, 0\\)$/.test(style.outlineColor),
    seen: opacity > 0.5 && r.width >= 4 && r.height >= 4 && r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight,
  };`;

// Read once the focused element's transitions are over: a ring fading in is not yet what is seen.
async function focused(driver) {
  await waitFor(
    () => driver.executeScript(`return !document.activeElement || document.activeElement.getAnimations().length === 0`),
    10000,
    'the focused element to stop changing',
  );
  return driver.executeScript(FOCUSED);
}

// The shown areas in their order, from the page.
const shownAreas = (driver) =>
  driver.executeScript(
    `const order = arguments[0];
     const shown = [...document.querySelectorAll('[data-focus-area]')]
       .filter((e) => !e.closest('[aria-hidden="true"], [inert]'))
       .map((e) => e.getAttribute('data-focus-area'));
     return order.filter((name) => shown.includes(name));`,
    ORDER,
  );

// Each box's text colour against its background as the picture has them: the commonest colour
// is the background, the pixel farthest from it in contrast is the text.
const CONTRASTS = `
import json, sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
pb = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
nc, rs, px, W, H = pb.get_n_channels(), pb.get_rowstride(), pb.get_pixels(), pb.get_width(), pb.get_height()
def lum(c):
    def lin(v):
        v = v / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2])
def ratio(a, b):
    hi, lo = sorted([lum(a), lum(b)], reverse=True)
    return (hi + 0.05) / (lo + 0.05)
out = []
for box in json.loads(sys.argv[2]):
    counts = {}
    for y in range(max(0, box['y']), min(H, box['y'] + box['h'])):
        for x in range(max(0, box['x']), min(W, box['x'] + box['w'])):
            i = y * rs + x * nc
            c = (px[i], px[i + 1], px[i + 2])
            counts[c] = counts.get(c, 0) + 1
    bg = max(counts, key=counts.get)
    best = max(ratio(c, bg) for c in counts)
    out.append({'text': box['text'], 'ratio': round(best, 2), 'background': bg})
print(json.dumps(out))
`;

async function withShell(name, settings, fn) {
  const home = makeHome();
  const dir = gitProject(home.root, name, { 'README.md': 'hello\n' });
  try {
    await withApp(home, async ({ driver }) => storeSettings(driver, [['lastProjectPath', dir], ...settings]));
    await withApp(home, async ({ driver }) => {
      await waitFor(
        () =>
          driver.executeScript(
            `return !!document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm')`,
          ),
        30000,
        'the first terminal',
      );
      await focusShownTerminal(driver);
      focusAppWindow();
      await fn(driver);
    });
  } finally {
    home.cleanup();
  }
}

const paletteOpen = (driver) => driver.executeScript(`return !!document.querySelector('[data-command-palette]')`);

describe('the keyboard between the areas', () => {
  test(
    'F6 leaves the terminal for the next area and Shift+F6 comes back; the palette gives the keyboard back',
    { timeout: 180000 },
    async () => {
      await withShell('areas', [['mentorOpen', 'true']], async (driver) => {
        const label = await driver.executeScript(`return document.activeElement.getAttribute('aria-label')`);
        assert.match(label, /F6/, 'the terminal input says how to leave it');

        const areas = await shownAreas(driver);
        const next = areas[(areas.indexOf('terminal') + 1) % areas.length];
        assert.ok(areas.includes('terminal') && next !== 'terminal', `areas shown: ${areas}`);
        xdotool('key', 'F6');
        await waitFor(
          async () => {
            const at = await focused(driver);
            return at && !at.terminal && at.area === next;
          },
          10000,
          `F6 to move the keyboard from the terminal to the ${next} area`,
        );
        xdotool('key', 'shift+F6');
        await waitShownTerminalFocused(driver, 'Shift+F6 to bring the keyboard back to the terminal');

        // The palette from the terminal, closed with Escape: the terminal has the keyboard again.
        xdotool('key', 'ctrl+shift+k');
        await waitFor(() => paletteOpen(driver), 10000, 'the palette to open');

        // Its texts as drawn: the headings, the items, their hints and the search's placeholder.
        // The opening fade and zoom done: a picture in their middle is not what stays on screen.
        await waitFor(
          () =>
            driver.executeScript(
              `return document.querySelector('[role="dialog"]')?.getAnimations({ subtree: true }).length === 0`,
            ),
          10000,
          'the palette to finish opening',
        );
        const search = await focused(driver);
        assert.ok(search?.ring && search.seen, `the palette's search field shows its ring: ${JSON.stringify(search)}`);
        const boxes = await driver.executeScript(`
          const palette = document.querySelector('[data-command-palette]');
          const parts = [...palette.querySelectorAll('[cmdk-group-heading], [cmdk-item] > span, [data-slot="command-shortcut"]')];
          const input = palette.querySelector('input');
          // Only what the list shows: rows scrolled out of it are not on the screen.
          const list = palette.querySelector('[cmdk-list]').getBoundingClientRect();
          return [...parts, input].map((e) => {
            const r = e.getBoundingClientRect();
            const inList = e === input || (r.top >= list.top && r.bottom <= list.bottom);
            return inList && { text: e.textContent || e.placeholder, x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width), h: Math.ceil(r.height) };
          }).filter((b) => b && b.w > 0 && b.h > 0);`);
        const picture = saveArtifact('palette-contrast.png', await driver.takeScreenshot(), 'base64');
        const measured = JSON.parse(py(CONTRASTS, [picture, JSON.stringify(boxes)]));
        assert.ok(measured.length >= 8, `the palette's texts were found: ${JSON.stringify(measured)}`);
        const faint = measured.filter((m) => m.ratio < 4.5);
        assert.deepEqual(faint, [], `palette texts under 4.5:1 (picture: ${path.relative(artifactsDir, picture)})`);

        xdotool('key', 'Escape');
        await waitFor(async () => !(await paletteOpen(driver)), 10000, 'the palette to close');
        await waitShownTerminalFocused(driver, 'the terminal to have the keyboard back after the palette');
      });
    },
  );

  test('every Tab stop round the window shows its ring', { timeout: 180000 }, async () => {
    await withShell('rings', [['mentorOpen', 'true']], async (driver) => {
      // Every area drawn: the side panel opened from the terminal's keys, a file in the editor.
      xdotool('key', 'ctrl+shift+b');
      await press(driver, fileRow('README.md'), 'the README row');
      await waitFor(
        () => driver.executeScript(`return !!document.querySelector('[data-focus-area="editor"] .cm-content')`),
        20000,
        'the editor with the file',
      );
      await focusShownTerminal(driver);
      // From the terminal to the area after it, then Tab all the way round; the terminal and the
      // code editor keep Tab for themselves (the shell's completion, an indent), so there F6 goes on.
      xdotool('key', 'F6');
      await waitFor(async () => !(await focused(driver))?.terminal, 10000, 'F6 out of the terminal');
      const stops = [];
      const met = new Set();
      for (let i = 0; i < 80; i++) {
        const at = await focused(driver);
        assert.ok(at, `the keyboard is on something after ${JSON.stringify(stops.at(-1))}`);
        // Round once: the first stop met again ends it.
        if (met.has(`${at.area} ${at.what}`)) break;
        met.add(`${at.area} ${at.what}`);
        stops.push(at);
        const key = JSON.stringify(at);
        xdotool('key', at.terminal || at.editorText ? 'F6' : 'Tab');
        await waitFor(async () => JSON.stringify(await focused(driver)) !== key, 5000, `Tab to move on from ${key}`);
      }
      saveArtifact('tab-round.json', JSON.stringify(stops, null, 1));
      assert.ok(stops.length > 10, `the Tab round met the stops: ${JSON.stringify(stops)}`);
      const areas = new Set(stops.map((s) => s.area));
      // The row folds what does not fit beside the rest; every area still drawn is met.
      const shown = await shownAreas(driver);
      for (const area of ['header', 'side', 'editor', 'terminal']) assert.ok(shown.includes(area), `${area} is shown`);
      for (const area of shown) assert.ok(areas.has(area), `the round passes the ${area}`);
      // The terminal and the code editor show where the keyboard is by their caret.
      const unseen = stops.filter((s) => !s.terminal && !s.editorText && !(s.ring && s.seen));
      assert.deepEqual(unseen, [], `stops whose ring is not seen, of ${stops.map((s) => s.what).join(' → ')}`);
    });
  });
});
