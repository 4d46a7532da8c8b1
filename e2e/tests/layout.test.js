// The workspace at a small window with every panel open: editor and terminal, the preview with its
// devtools, a side panel and the mentor chat. Every area keeps at least its least usable width, no
// area lies over another (the preview's toolbar neither), and the terminal keeps 40 columns.
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freePort, makeHome, waitFor, waitForReading } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { fileRow } from '../lib/editor.js';
import { MARK, PAGE_RGB, screen, typeInto, viewOverPlaceholder } from '../lib/preview.js';
import {
  gitProject,
  openSidePanel,
  press,
  resizeWindow,
  waitShownTerminalFocused,
  withApp,
  xdotool,
} from '../lib/workspace.js';

const PAGE = `<!doctype html><html><body style="margin:0;background:rgb(${PAGE_RGB.join(',')})"><p>page</p>
<script>console.log('from the page')</script></body></html>`;

// The areas of the layout with their boxes, the plan the layout drew them by, what of the
// preview is drawn outside its panel, and whether the editor's tabs show at their place.
function areas(driver) {
  return driver.executeScript(`
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
    };
    const one = (sel) => box(document.querySelector(sel));
    const panel = document.querySelector('[data-testid="preview-panel"]');
    const spill = panel ? Array.from(panel.querySelectorAll('button, input, span')).filter((el) => {
      const r = el.getBoundingClientRect(), p = panel.getBoundingClientRect();
      return r.width > 0 && (r.left < p.left - 0.5 || r.right > p.right + 0.5);
    }).map((el) => el.getAttribute('aria-label') || el.dataset.testid || el.textContent.trim()) : [];
    const tabs = Array.from(document.querySelectorAll('[data-testid="editor-tab"]')).map((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + Math.min(8, r.width / 2), r.top + r.height / 2);
      return { width: r.width, shown: !!hit && el.contains(hit) };
    });
    const row = document.querySelector('[data-testid="project-row"]');
    return {
      innerWidth,
      plan: row?.dataset.layout ? JSON.parse(row.dataset.layout) : null,
      boxes: {
        work: one('[data-testid="work-column"]'),
        preview: one('[data-testid="preview-panel"]'),
        mentor: one('[data-testid="mentor-column"]'),
        side: one('[data-testid="side-panel"]'),
        bar: one('[data-testid="explorer"] > nav'),
      },
      devtools: !!panel?.querySelector('[data-testid="devtools"]'),
      spill,
      tabs,
    };`);
}

// Every drawn area at least its least width and inside the window, no two overlapping, nothing of
// the preview outside its panel, the editor's tab uncovered.
function checkAreas(v, what) {
  const shown = Object.entries(v.boxes).filter(([, b]) => b && b.width > 0);
  for (let i = 0; i < shown.length; i++)
    for (let j = i + 1; j < shown.length; j++) {
      const [a, ab] = shown[i];
      const [b, bb] = shown[j];
      const overlap = Math.min(ab.right, bb.right) - Math.max(ab.left, bb.left);
      assert.ok(overlap <= 0.5, `${what}: ${a} and ${b} overlap by ${overlap} px`);
    }
  assert.deepEqual(v.spill, [], `${what}: nothing of the preview drawn outside its panel`);
  assert.ok(v.tabs.length === 1 && v.tabs[0].shown, `${what}: the editor tab uncovered: ${JSON.stringify(v.tabs)}`);
  assert.ok(v.plan, `${what}: the layout's plan`);
  for (const [name, b] of shown) {
    const min = v.plan.min[name];
    assert.ok(min > 0, `${what}: ${name} has a least width`);
    assert.ok(
      b.width >= min - 0.5,
      `${what}: ${name} is ${b.width} px, its least is ${min} (${JSON.stringify({ plan: v.plan, boxes: v.boxes })})`,
    );
    assert.ok(b.left >= -0.5 && b.right <= v.innerWidth + 0.5, `${what}: ${name} inside the window`);
  }
}

// The columns the program in the shown terminal is told, asked with real keys.
async function terminalColumns(driver, mark) {
  await press(driver, By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'), 'the terminal');
  await waitShownTerminalFocused(driver);
  const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  xdotool('windowfocus', '--sync', win);
  xdotool('type', '--delay', '20', `echo "${mark}=$(stty size | cut -d' ' -f2)"`);
  xdotool('key', 'Return');
  const line = new RegExp(`^${mark}=(\\d+)$`, 'm');
  const out = await waitForReading(
    () => driver.executeScript(`return document.querySelector('[data-testid="terminal-output"]')?.textContent ?? ''`),
    (text) => line.test(text),
    'the columns the shell is told',
  );
  return Number(line.exec(out)[1]);
}

// The areas once they hold still (the side panel slides), and `check` holds.
async function drawn(driver, what, check) {
  let before = '';
  return waitForReading(
    () => areas(driver),
    (a) => {
      const now = JSON.stringify(a.boxes);
      const still = now === before;
      before = now;
      return still && a.innerWidth === 1000 && check(a);
    },
    what,
  );
}

describe('the workspace at 1000 × 700 with every panel open', () => {
  test(
    'every area keeps its width, none covers another, the terminal keeps 40 columns',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const dir = gitProject(home.root, 'layout', { 'index.html': PAGE, 'notes.txt': 'one\n' });
      const port = await freePort();
      const server = http.createServer((_req, res) => {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(PAGE);
      });
      await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
      try {
        await withApp(home, ({ driver }) =>
          storeSettings(driver, [
            ['lastProjectPath', dir],
            ['previewOpen', 'true'],
            ['mentorOpen', 'false'],
          ]),
        );
        await withApp(home, async ({ driver }) => {
          await waitFor(
            () => driver.executeScript(`return document.querySelectorAll('[data-testid="file-entry"]').length >= 2`),
            20000,
            'the project',
          );
          // Opened one after the other at the window's first size, as a learner would.
          await openSidePanel(driver, 'Files');
          await press(driver, fileRow('notes.txt'), 'notes.txt');
          await waitFor(
            () => driver.executeScript(`return document.querySelectorAll('[data-testid="editor-tab"]').length === 1`),
            20000,
            'the editor tab',
          );
          await typeInto(driver, '[data-testid="preview-address"]', `http://127.0.0.1:${port}/`);
          await press(driver, '[data-testid="devtools-toggle"]', 'the devtools button');
          await press(driver, 'button[aria-label="Mentor"]', 'the mentor button');
          await openSidePanel(driver, 'Source Control');
          await resizeWindow(driver, 1000, 700);
          // Mentor, opened last, is drawn; what has no room beside it is folded, not squeezed.
          let v = await drawn(driver, 'the areas at 1000 px', (a) => a.boxes.mentor?.width > 0);
          saveArtifact('layout-1000-page.png', await driver.takeScreenshot(), 'base64');
          screen('layout-1000-screen.png');
          checkAreas(v, 'all open');
          assert.ok(v.plan.folded.length > 0, JSON.stringify(v.plan));
          for (const area of ['preview', 'side'])
            assert.ok(v.boxes[area]?.width > 0 || v.plan.folded.includes(area), `${area} drawn or folded`);
          assert.ok((await terminalColumns(driver, 'colsA')) >= 40);

          // Mentor and the side panel closed: the preview comes back with its devtools, beside 40
          // terminal columns, its toolbar inside it.
          await press(driver, 'button[aria-label="Mentor"]', 'the mentor button');
          await press(
            driver,
            '[data-testid="activity-button"][aria-label="Source Control"]',
            'the Source Control button',
          );
          v = await drawn(driver, 'the preview back', (a) => a.boxes.preview?.width > 0 && !a.boxes.mentor);
          saveArtifact('layout-1000-preview-page.png', await driver.takeScreenshot(), 'base64');
          screen('layout-1000-preview-screen.png');
          checkAreas(v, 'preview and devtools');
          assert.ok(v.devtools, 'the devtools open');
          assert.deepEqual(v.plan.folded, []);
          assert.ok((await terminalColumns(driver, 'colsB')) >= 40);
          // The native preview view sits over its place in the panel, not over another area.
          await driver.executeScript(MARK);
          await viewOverPlaceholder(driver, 'the preview view over its placeholder');
        });
      } finally {
        server.close();
        home.cleanup();
      }
    },
  );
});
