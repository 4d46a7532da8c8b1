// The workspace as a user meets it: the start screen, the real folder chooser
// answered from the keyboard, the open project, and what comes back after restarts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import {
  chooseFolder,
  clickOnScreen,
  gitProject,
  runTypedInShownTerminal,
  waitView,
  withApp,
  xdotool,
} from '../lib/workspace.js';

async function projectId(driver, folder) {
  const { ok } = await call(driver, 'db_list_projects');
  return ok.find((p) => p.path === folder)?.id ?? null;
}

async function activeSessions(driver, folder) {
  const id = await projectId(driver, folder);
  if (!id) return [];
  return (await call(driver, 'db_list_sessions', { projectId: id })).ok;
}

describe('the workspace in the real app', () => {
  test(
    'open a project through the folder chooser, and get it and its tabs back after restarts',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const alpha = gitProject(home.root, 'alpha', { 'README.md': '# alpha\n', 'src/main.js': 'console.log(1);\n' });
      const beta = gitProject(home.root, 'beta', { 'index.html': '<p>beta</p>\n' });
      try {
        // Past the first-run wizard, which panels.test.js covers.
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [['onboardingComplete', 'true']]);
        });
        await withApp(home, async ({ driver }) => {
          await waitView(driver, (v) => v.start && !v.splash, 'the start screen');
          const startText = await driver.executeScript(
            `return document.querySelector('[data-testid="start-screen"]').textContent`,
          );
          assert.match(startText, /Open project/);
          assert.match(startText, /AI tools/);
          saveArtifact('start-screen.png', await driver.takeScreenshot(), 'base64');

          await clickOnScreen(
            driver,
            By.xpath('//*[@data-testid="start-screen"]//button[.//*[normalize-space(.)="Open project"]]'),
            'Open project',
          );
          await chooseFolder(alpha);

          const view = await waitView(
            driver,
            (v) => v.project === 'alpha' && v.tabs.length === 1 && v.files.length === 2 && v.branch,
            'the alpha workspace',
          );
          assert.deepEqual(view.tabs, ['Terminal']);
          assert.deepEqual(view.files.sort(), ['README.md', 'src']);
          assert.equal(view.branch, 'main');
          // The shell answers in the project's folder.
          await waitView(driver, (v) => /[$#] ?$/.test(v.output), 'the first prompt');
          // The terminal of a project the user opened has the keyboard: a line typed at once runs there.
          await runTypedInShownTerminal(
            driver,
            'first-line',
            'the typed line run in the new terminal',
            'the new terminal holding the keyboard',
          );
          saveArtifact('workspace.png', await driver.takeScreenshot(), 'base64');
          await waitFor(async () => (await activeSessions(driver, alpha)).length === 1, 10000, 'the tab to be saved');
          assert.deepEqual((await call(driver, 'db_get_setting', { key: 'lastProjectPath' })).ok, alpha);
        });

        // Restart: the same project with the same tabs.
        await withApp(home, async ({ driver }) => {
          const view = await waitView(
            driver,
            (v) => v.project === 'alpha' && v.tabs.length > 0 && v.files.length === 2 && !v.splash,
            'alpha to reopen',
          );
          assert.deepEqual(view.tabs, ['Terminal']);
          // One opening per start: the row counts two openings now.
          const { ok } = await call(driver, 'db_list_projects');
          await waitFor(
            async () => (await activeSessions(driver, alpha)).length === 1,
            10000,
            'the restored tab to be saved',
          );
          assert.equal(ok.find((p) => p.path === alpha).open_count, 2);

          // A second project, from the switcher.
          await driver.findElement(By.css('[data-testid="project-switcher"]')).click();
          const item = await waitFor(
            async () =>
              (await driver.findElements(By.xpath('//*[@role="dialog"]//button[contains(., "Open project")]')))[0],
            10000,
            'the switcher popover',
          );
          await clickOnScreen(driver, item, "the switcher's Open project");
          await chooseFolder(beta);
          const both = await waitView(
            driver,
            (v) => v.project === 'beta' && v.tabs.length === 2 && v.files.length === 1,
            'the beta workspace',
          );
          assert.deepEqual(both.files, ['index.html']);
          await waitFor(async () => (await activeSessions(driver, beta)).length === 1, 10000, "beta's tab to be saved");
        });

        // Restart: beta comes back, and alpha's saved tab was not taken over by beta's new terminal ids.
        await withApp(home, async ({ driver }) => {
          const view = await waitView(driver, (v) => v.project === 'beta' && v.tabs.length > 0, 'beta to reopen');
          assert.deepEqual(view.tabs, ['Terminal']);
          await waitFor(
            async () => (await activeSessions(driver, beta)).length === 1,
            10000,
            "beta's restored tab to be saved",
          );
          const alphaRows = await activeSessions(driver, alpha);
          assert.deepEqual(
            alphaRows.map((r) => r.label),
            ['Terminal'],
          );
          assert.equal(alphaRows[0].cwd, alpha);
          assert.doesNotMatch(alphaRows[0].id, /^term-/);
        });
      } finally {
        home.cleanup();
      }
    },
  );

  test(
    'the dividers and the mentor edge follow the mouse in the real window, under a drag shield',
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      const gamma = gitProject(home.root, 'gamma', { 'a.txt': 'a\n' });
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', gamma],
            ['previewOpen', 'true'],
          ]);
        });
        await withApp(home, async ({ driver }) => {
          await waitView(
            driver,
            (v) => v.project === 'gamma' && v.tabs.length === 1 && !v.splash,
            'the gamma workspace',
          );
          const win = xdotool('search', '--name', '^Moriv$').split('\n')[0];
          const geo = Object.fromEntries(
            xdotool('getwindowgeometry', '--shell', win)
              .split('\n')
              .map((l) => l.split('=')),
          );
          const rect = (sel) =>
            driver.executeScript(
              `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };`,
              sel,
            );
          // Where page coordinates sit on the screen, measured with one real pointer move.
          await driver.executeScript(
            `window.addEventListener('mousemove', (e) => { window.__move = [e.screenX - e.clientX, e.screenY - e.clientY, e.clientX, e.clientY]; });`,
          );
          xdotool('mousemove', String(Number(geo.X) + 300), String(Number(geo.Y) + 300));
          const [dx, dy] = await waitFor(
            () => driver.executeScript('return window.__move || null'),
            5000,
            'a pointer move in the page',
          );
          const at = (x, y) => [String(Math.max(0, Math.round(dx + x))), String(Math.max(0, Math.round(dy + y)))];
          const shield = () => driver.executeScript(`return !!document.querySelector('[data-testid="drag-shield"]')`);
          const setting = async (key) => (await call(driver, 'db_get_setting', { key })).ok;

          // The preview divider: far past the left edge gives 0.2, and every move is written.
          const divider = await rect('[data-testid="divider-preview"]');
          const column = await rect('[data-testid="work-column"]');
          const row = { x: column.x, w: column.w + divider.w + (await rect('[data-testid="preview-panel"]')).w };
          xdotool('mousemove', ...at(divider.x + 0.5, divider.y + divider.h / 2));
          xdotool('mousedown', '1');
          xdotool('mousemove', ...at(row.x + row.w * 0.35, divider.y + 200));
          await waitFor(async () => (await setting('splitRatio')) !== null, 5000, 'the first ratio write');
          assert.equal(await shield(), true, 'the shield covers the content during the drag');
          xdotool('mousemove', ...at(-500, divider.y + 200));
          xdotool('mouseup', '1');
          await waitFor(async () => (await setting('splitRatio')) === '0.2', 5000, 'splitRatio 0.2');
          // The last move's write can land before the release is handled.
          await waitFor(async () => !(await shield()), 5000, 'the shield gone with the release');
          // A fifth of the row, unless that is narrower than the column's least (40 terminal columns).
          const narrow = await rect('[data-testid="work-column"]');
          const least = await driver.executeScript(
            `return JSON.parse(document.querySelector('[data-testid="project-row"]').dataset.layout).min.work`,
          );
          const wanted = Math.max(row.w * 0.2, least);
          assert.ok(Math.abs(narrow.w - wanted) < 3, `column ${narrow.w} of ${row.w}, least ${least}`);

          // The mentor edge: 100 pixels to the left widens the panel by 100.
          await driver.findElement(By.css('header button[aria-label="Mentor"]')).click();
          const edge = await waitFor(
            () =>
              driver.executeScript(
                `const e = document.querySelector('[data-testid="divider-mentor"]'); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, h: r.height };`,
              ),
            5000,
            'the mentor panel',
          );
          const before = (await rect('[data-testid="mentor-column"]')).w;
          const px = Math.round(edge.x) + 1;
          xdotool('mousemove', ...at(px, edge.y + edge.h / 2));
          xdotool('mousedown', '1');
          xdotool('mousemove', ...at(px - 50, edge.y + edge.h / 2));
          xdotool('mousemove', ...at(px - 100, edge.y + edge.h / 2));
          xdotool('mouseup', '1');
          await waitFor(
            async () => (await setting('mentorWidth')) === String(before + 100),
            5000,
            `mentorWidth ${before + 100}`,
          );
          // Drawn that wide while the work column and the preview keep their least widths beside it.
          const layout = await driver.executeScript(`
            const row = document.querySelector('[data-testid="project-row"]');
            return { width: row.getBoundingClientRect().width, ...JSON.parse(row.dataset.layout) };`);
          const room = Math.floor(layout.width) - layout.bar - 2 - layout.min.work - layout.min.preview;
          assert.equal((await rect('[data-testid="mentor-column"]')).w, Math.min(before + 100, room));

          // Presses on the title bar's empty stretches reach the host's window drag; its buttons do not.
          // (Moving and maximising need a window manager, which bare Xvfb has not.)
          // Every point of the bar's middle line that is not on a control, a label or a picture is a drag region.
          const stretches = await driver.executeScript(`
          const bar = document.querySelector('[data-testid="title-bar"]').getBoundingClientRect();
          const out = [];
          for (let f = 0.02; f < 0.99; f += 0.02) {
            const e = document.elementFromPoint(bar.x + bar.width * f, bar.y + bar.height / 2);
            const label = (e.childElementCount === 0 && e.textContent.trim() !== '') || !!e.closest('svg, img');
            if (!label && !e.closest('button, a, input, [role="tab"], [role="button"]')) out.push([Math.round(f * 100), e.hasAttribute('data-moriv-drag-region')]);
          }
          return out;`);
          assert.ok(stretches.length >= 10, JSON.stringify(stretches));
          assert.deepEqual(
            stretches.filter(([, drag]) => !drag),
            [],
          );
          assert.equal(stretches[0][0], 2);
          const settingsButton = await rect('header button[aria-label="Settings"]');
          const onButton = await driver.executeScript(
            `return document.elementFromPoint(arguments[0], arguments[1]).closest('[data-moriv-drag-region]') === document.elementFromPoint(arguments[0], arguments[1]);`,
            settingsButton.x + settingsButton.w / 2,
            settingsButton.y + settingsButton.h / 2,
          );
          assert.equal(onButton, false);
        });
      } finally {
        home.cleanup();
      }
    },
  );

  const badLastProject = [
    ['a project path that no longer exists', (root) => path.join(root, 'gone')],
    [
      'a stored last project that is not a folder',
      (root) => {
        const file = path.join(root, 'notes.txt');
        fs.writeFileSync(file, 'not a folder\n');
        return file;
      },
    ],
    [
      'a folder without read permission',
      (root) => {
        const dir = path.join(root, 'locked');
        fs.mkdirSync(dir, { mode: 0o000 });
        return dir;
      },
      process.getuid?.() === 0 && 'root reads every folder; the unit tests cover this branch',
    ],
  ];

  for (const [name, make, skip] of badLastProject) {
    test(`${name}: a clear notification, the start screen, nothing written`, { timeout: 120000, skip }, async () => {
      const home = makeHome();
      const target = make(home.root);
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', target],
            ['onboardingComplete', 'true'],
          ]);
        });
        await withApp(home, async ({ driver }) => {
          const view = await waitView(driver, (v) => v.start && v.toasts.length > 0, 'the notification');
          assert.match(view.toasts.join('\n'), /Cannot open project/);
          assert.ok(view.toasts.join('\n').includes(target), view.toasts.join('\n'));
          assert.equal(view.tabs.length, 0);
          assert.deepEqual((await call(driver, 'db_list_projects')).ok, []);
          assert.deepEqual((await call(driver, 'db_get_setting', { key: 'lastProjectPath' })).ok, target);
        });
      } finally {
        home.cleanup();
      }
    });
  }
});
