// The first click on each area of the workspace in the real app, once the page has been idle after
// start-up (its background fetch done): from the page's own event (the click, the key) to the
// first frame that shows the area drawn, by the page's clock. Interleaves the builds it is given,
// so a before and an after are taken in one sitting.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/workspace/first_click.mjs [--runs N] [--idle S] BINARY...
//
// Without BINARY the e2e build (MORIV_BINARY, else build/src/moriv). Prints figures; never fails.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { binary as defaultBinary, launch, makeHome, waitFor } from '../../e2e/lib/app.js';
import { storeSettings, waitForMainShown, waitForSplashGone } from '../../e2e/lib/page.js';

// selenium-webdriver is the e2e folder's package.
const { Key } = createRequire(new URL('../../e2e/package.json', import.meta.url))('selenium-webdriver');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const runs = arg('--runs', 3);
const idleSeconds = arg('--idle', 10);
const binaries = process.argv.slice(2).filter((a, i, all) => !a.startsWith('--') && !all[i - 1]?.startsWith('--'));
if (binaries.length === 0) binaries.push(defaultBinary);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Each area: how it is opened (a click on an element, or keys) and what shows it drawn.
const AREAS = [
  {
    name: 'editor (a file opened from the list)',
    click: `[...document.querySelectorAll('[data-testid="file-entry"]')].find((e) => e.textContent === 'index.js')`,
    drawn: `[...document.querySelectorAll('.cm-content')].some((e) => e.textContent.includes('console.log'))`,
  },
  {
    name: 'mentor',
    click: `document.querySelector('button[aria-label="Mentor"]')`,
    drawn: `(document.querySelector('[data-testid="mentor-panel"]')?.textContent ?? '').length > 0`,
  },
  {
    name: 'SSH panel',
    click: `document.querySelector('[data-testid="activity-button"][aria-label="Remote"]')`,
    drawn: `document.querySelector('[data-testid="side-panel-header"]')?.textContent === 'Remote'`,
  },
  {
    name: 'settings',
    click: `document.querySelector('[data-testid="activity-button"][aria-label="Settings"]')`,
    drawn: `!!document.querySelector('[role="dialog"]')`,
    close: true,
  },
  {
    name: 'command palette (Ctrl+K)',
    keys: 'k',
    drawn: `!!document.querySelector('[cmdk-input]')`,
    close: true,
  },
];

// Arms the page: the next click or key down (capture phase) starts the clock, and each frame after
// it checks whether the area is drawn.
const ARM = (drawn) => `
  window.__firstClick = { start: null, drawn: null };
  const fc = window.__firstClick;
  const begin = () => {
    if (fc.start !== null) return;
    fc.start = performance.now();
    const frame = () => {
      if (${drawn}) fc.drawn = performance.now();
      else if (performance.now() - fc.start < 20000) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  addEventListener('pointerdown', begin, { capture: true, once: true });
  addEventListener('click', begin, { capture: true, once: true });
  addEventListener('keydown', begin, { capture: true, once: true });`;

async function oneRun(program, project) {
  const home = makeHome();
  try {
    let app = await launch(home, {}, [], { binary: program });
    try {
      await waitForMainShown(app.driver);
      await storeSettings(app.driver, [
        ['onboardingComplete', 'true'],
        ['lastProjectPath', project],
      ]);
    } finally {
      await app.quit();
    }
    app = await launch(home, {}, [], { binary: program });
    const { driver } = app;
    try {
      await waitForMainShown(driver);
      await waitForSplashGone(driver, 30000);
      await waitFor(() => driver.executeScript(`return !!${AREAS[0].click}`), 60000, 'the file list');
      await sleep(idleSeconds * 1000);
      const out = {};
      for (const area of AREAS) {
        await driver.executeScript(ARM(area.drawn));
        if (area.keys) {
          await driver.actions().keyDown(Key.CONTROL).sendKeys(area.keys).keyUp(Key.CONTROL).perform();
        } else {
          await waitFor(() => driver.executeScript(`return !!${area.click}`), 10000, area.name);
          // The page's own click: no pointer that has to reach a row first.
          await driver.executeScript(`${area.click}.click()`);
        }
        const r = await waitFor(
          () => driver.executeScript('return window.__firstClick.drawn !== null ? window.__firstClick : null'),
          20000,
          `${area.name} drawn`,
        ).catch(() => null);
        out[area.name] = r ? r.drawn - r.start : NaN;
        if (area.close) {
          await driver.actions().sendKeys(Key.ESCAPE).perform();
          await waitFor(() => driver.executeScript(`return !(${area.drawn})`), 10000, `${area.name} closed`).catch(
            () => {},
          );
        }
        await sleep(1000);
      }
      return out;
    } finally {
      await app.quit();
    }
  } finally {
    home.cleanup();
  }
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bench-click-'));
try {
  const project = path.join(root, 'small');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'README.md'), '# small\n');
  fs.writeFileSync(path.join(project, 'index.js'), 'console.log(1);\n');
  execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: project });
  const results = binaries.map(() => ({}));
  for (let i = 0; i < runs; i++) {
    for (const [b, program] of binaries.entries()) {
      try {
        const r = await oneRun(program, project);
        for (const [k, v] of Object.entries(r)) (results[b][k] ??= []).push(v);
      } catch (e) {
        console.log(`${program}: run ${i + 1} failed: ${e.stack}`);
      }
    }
  }
  console.log(
    `first click to the area drawn (ms, median of ${runs}; load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')})`,
  );
  for (const [b, program] of binaries.entries()) {
    console.log(`  ${program}`);
    for (const [k, v] of Object.entries(results[b]))
      console.log(
        `    ${k.padEnd(38)} ${median(v).toFixed(0).padStart(6)}   [${v.map((x) => x.toFixed(0)).join(', ')}]`,
      );
  }
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
