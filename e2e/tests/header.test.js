// The title bar at the window's smallest allowed width and a little above it: every part shown
// whole, nothing on top of anything else, in the real window resized by the window manager.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { gitProject, press, resizeWindow, withApp } from '../lib/workspace.js';

// The title bar's parts as drawn: each one's box, whether it is clipped by the bar or the window,
// and whether its own text runs past its box without an ellipsis.
function headerParts(driver) {
  return driver.executeScript(`
    const header = document.querySelector('[data-testid="title-bar"]');
    const parts = [
      ['logo', header.querySelector('svg, img')],
      ['project', header.querySelector('[data-testid="project-switcher"]')],
      ...[...header.querySelectorAll('[data-testid="mode-switcher"] [role="tab"]')].map((b) => ['mode ' + b.dataset.mode, b]),
      ['version', header.querySelector('[data-testid="version-mark"], [data-testid="update-badge"]')],
      ...[...header.querySelectorAll('button[aria-label]')].map((b) => [b.getAttribute('aria-label'), b]),
    ];
    return parts.map(([name, el]) => {
      if (!el) return { name, missing: true };
      const r = el.getBoundingClientRect();
      const text = el.querySelector('.truncate');
      let clipped = r.left < 0 || r.right > innerWidth || r.top < 0 || r.bottom > header.getBoundingClientRect().bottom;
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const b = a.getBoundingClientRect();
        if (r.left < b.left - 0.5 || r.right > b.right + 0.5) clipped = true;
      }
      const overflowing = el.scrollWidth > el.clientWidth + 1 && !(text && getComputedStyle(text).textOverflow === 'ellipsis');
      return { name, left: r.left, right: r.right, top: r.top, bottom: r.bottom, clipped, overflowing };
    });`);
}

describe('the title bar', () => {
  test('at 800 and 1000 px wide shows every part whole, in order, none over another', { timeout: 240000 }, async () => {
    const home = makeHome();
    const dir = gitProject(home.root, 'a-project-with-a-rather-long-name-for-the-title-bar', { 'README.md': '# x\n' });
    try {
      await withApp(home, async ({ driver }) => {
        await storeSettings(driver, [
          ['onboardingComplete', 'true'],
          ['lastProjectPath', dir],
          ['previewOpen', 'false'],
        ]);
      });
      await withApp(home, async ({ driver }) => {
        await waitFor(
          () =>
            driver.executeScript(`return !!document.querySelector('[data-testid="version-mark"]')
          && !!document.querySelector('header button[aria-label="Preview"]')`),
          30000,
          'the version mark and the preview button',
        );
        for (const width of [800, 1000]) {
          await resizeWindow(driver, width, 700);
          const parts = await waitFor(
            async () => {
              const p = await headerParts(driver);
              return p.every((x) => !x.missing) ? p : null;
            },
            10000,
            'every part of the title bar',
          );
          saveArtifact(`header-${width}.png`, await driver.takeScreenshot(), 'base64');
          for (const p of parts) {
            assert.equal(p.clipped, false, `${width} px: ${p.name} is cut off: ${JSON.stringify(p)}`);
            assert.equal(p.overflowing, false, `${width} px: ${p.name} spills out of its box: ${JSON.stringify(p)}`);
          }
          for (let i = 0; i < parts.length; i++)
            for (let j = i + 1; j < parts.length; j++) {
              const [a, b] = [parts[i], parts[j]];
              const overlap =
                Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
                Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
              assert.equal(overlap, false, `${width} px: ${a.name} overlaps ${b.name}: ${JSON.stringify([a, b])}`);
            }
          // Left to right: logo, project switcher, the modes, the version, then the buttons.
          const lefts = parts.map((p) => p.left);
          assert.deepEqual(
            [...lefts].sort((x, y) => x - y),
            lefts,
            `${width} px order: ${parts.map((p) => p.name).join(', ')}`,
          );
        }
        // Narrow, the modes still switch from their icons.
        await press(driver, '[data-mode="home"]', 'the Home mode');
        await waitFor(
          () =>
            driver.executeScript(
              `return document.querySelector('[data-mode="home"]').getAttribute('aria-selected') === 'true'`,
            ),
          10000,
          'Home selected',
        );
      });
    } finally {
      home.cleanup();
    }
  });
});
