// Opening the largest file the editor reads (1 MiB of TypeScript) and typing 100 characters,
// in the real app against the same editor view on the same text with nothing of the app
// around it, in the same window and run. Also prints the page's first-load bytes with the
// grammar chunks apart. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/type_1mib.mjs [--runs N]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, app, buildBare, frontend, median, p95, ratio, runsArg, tsText, typeKeys, launchWithFile, showFiles } from './common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = runsArg();
const { waitFor } = app;

// The first paint of a view after the click that opens it.
const PAINT_PROBE = `
  window.__paint = null;
  document.addEventListener('click', () => {
    const t0 = performance.now();
    const poll = () => {
      if (document.querySelector('[data-testid="code-editor"] .cm-line')) {
        requestAnimationFrame(() => setTimeout(() => { window.__paint = performance.now() - t0; }, 0));
      } else requestAnimationFrame(poll);
    };
    poll();
  }, { capture: true, once: true });`;

async function oneRun(bare, text) {
  const { home, started, row: rowXPath } = await launchWithFile('big.ts', text);
  try {
    const { driver } = started;
    await waitFor(async () => (await driver.findElements(By.xpath(rowXPath)))[0], 90000, 'the file row');
    await showFiles(driver);
    const row = await driver.findElement(By.xpath(rowXPath));
    await driver.executeScript(PAINT_PROBE);
    await row.click();
    const appPaint = await waitFor(() => driver.executeScript('return window.__paint'), 90000, 'the first paint');
    await waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".cm-editor")'), 60000, 'the view focused');
    const appKeys = await typeKeys(driver, 100);

    // The same view on the same text, over the app in the same window.
    await driver.executeScript(bare);
    const barePaint = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.__bare = window.__bareEditor(arguments[0]);
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`, text);
    await driver.executeScript('window.__bare.focus()');
    const bareKeys = await typeKeys(driver, 100);
    return { appPaint, barePaint, appKeys, bareKeys };
  } finally {
    await started.quit();
    home.cleanup();
  }
}

function firstLoadBytes() {
  const dist = path.join(frontend, 'dist');
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entries = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const seen = new Set();
  const walk = (rel) => {
    if (seen.has(rel)) return;
    seen.add(rel);
    const file = path.join(dist, rel);
    if (!rel.endsWith('.js') || !fs.existsSync(file)) return;
    const textOf = fs.readFileSync(file, 'utf8');
    for (const m of textOf.matchAll(/(?:^|[;\n}])\s*(?:import|export)\s*(?:[\w$\s{},*]*?from\s*)?["'](\.\/[^"']+\.js)["']/g)) walk(`/assets/${m[1].slice(2)}`);
  };
  entries.forEach(walk);
  const grammar = (rel) => {
    try {
      const sources = JSON.parse(fs.readFileSync(path.join(dist, `${rel}.map`), 'utf8')).sources ?? [];
      return sources.some((s) => /@codemirror\/lang-|@lezer\/(javascript|html|css|json|markdown|rust|go|cpp|java|python|php|sql|xml)/.test(s));
    } catch { return false; }
  };
  let first = 0; let grammarsFirst = 0; let grammarsLater = 0;
  for (const rel of seen) if (fs.existsSync(path.join(dist, rel))) { const n = fs.statSync(path.join(dist, rel)).size; first += n; if (grammar(rel)) grammarsFirst += n; }
  for (const name of fs.readdirSync(path.join(dist, 'assets'))) {
    const rel = `/assets/${name}`;
    if (name.endsWith('.js') && !seen.has(rel) && grammar(rel)) grammarsLater += fs.statSync(path.join(dist, rel)).size;
  }
  return { first, grammarsFirst, grammarsLater, files: seen.size };
}

const bytes = fs.existsSync(path.join(frontend, 'dist', 'index.html')) ? firstLoadBytes() : null;
if (!bytes) console.log('first load: no page build in frontend/dist; not counted');
else console.log(`first load: ${bytes.files} files, ${(bytes.first / 1024).toFixed(1)} KiB; grammar bytes in it: ${bytes.grammarsFirst}; grammar chunks loaded on demand: ${(bytes.grammarsLater / 1024).toFixed(1)} KiB`);

const bare = await buildBare(path.join(here, 'bare.ts'), 'bareEditor');
const text = tsText();
const all = { appPaint: [], barePaint: [], appKeys: [], bareKeys: [] };
for (let i = 0; i < runs; i++) {
  try {
    const r = await oneRun(bare, text);
    all.appPaint.push(r.appPaint);
    all.barePaint.push(r.barePaint);
    all.appKeys.push(...r.appKeys);
    all.bareKeys.push(...r.bareKeys);
    console.log(`run ${i + 1}: first paint app ${r.appPaint.toFixed(1)} ms, bare ${r.barePaint.toFixed(1)} ms; key median app ${median(r.appKeys).toFixed(2)} ms, bare ${median(r.bareKeys).toFixed(2)} ms`);
  } catch (e) {
    console.log(`run ${i + 1}: not measured (${e.name}: ${String(e.message).split('\n')[0]})`);
  }
}
if (all.appPaint.length) {
  console.log(`1 MiB TypeScript, ${all.appPaint.length} runs:`);
  console.log(`  time to first paint (click → frame with text; bare: view created → frame): app ${median(all.appPaint).toFixed(1)} ms, bare ${median(all.barePaint).toFixed(1)} ms, ratio ${ratio(median(all.appPaint), median(all.barePaint))}`);
  console.log(`  per keystroke (keydown → next frame): app median ${median(all.appKeys).toFixed(2)} ms p95 ${p95(all.appKeys).toFixed(2)} ms; bare median ${median(all.bareKeys).toFixed(2)} ms p95 ${p95(all.bareKeys).toFixed(2)} ms; ratio ${ratio(median(all.appKeys), median(all.bareKeys))}`);
}
