// Opening the largest file the editor reads (1 MiB of TypeScript) and typing 100 characters,
// in the real app against the same editor view on the same text with nothing of the app
// around it, in the same window and run. Also prints the page's first-load bytes with the
// grammar chunks apart. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/type_1mib.mjs [--runs N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const frontend = path.join(repo, 'frontend');
const runs = Math.max(1, Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3);
process.env.MORIV_BINARY ??= path.join(repo, 'build/src/moriv');
const { launch, makeHome, call, waitFor } = await import(path.join(repo, 'e2e/lib/app.js'));
const { By } = await import(pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href);

// The baseline script: the app's own view factory, bundled on its own.
async function buildBare() {
  const vite = await import(pathToFileURL(createRequire(path.join(frontend, 'package.json')).resolve('vite')).href);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bare-editor-'));
  // The entry is copied under the front end's packages, so its imports resolve as the page's do.
  const entryDir = path.join(frontend, 'node_modules', '.moriv-bench');
  fs.mkdirSync(entryDir, { recursive: true });
  const entry = path.join(entryDir, 'bare.ts');
  fs.copyFileSync(path.join(here, 'bare.ts'), entry);
  await vite.build({
    configFile: false,
    root: frontend,
    logLevel: 'warn',
    resolve: { alias: { '@': path.join(frontend, 'src') } },
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      lib: { entry, formats: ['iife'], name: 'bareEditor', fileName: () => 'bare.js' },
    },
  });
  return fs.readFileSync(path.join(out, 'bare.js'), 'utf8');
}

// 1 MiB of plausible TypeScript, exactly the read limit.
function tsText() {
  const unit = 'export function compute_NNNN(values: number[], scale = 2): number {\n  // sum the scaled values\n  return values.reduce((acc, v) => acc + v * scale, 0);\n}\n\n';
  let out = '';
  for (let i = 0; out.length < 1_048_576; i++) out += unit.replace('NNNN', String(i).padStart(4, '0'));
  return out.slice(0, 1_048_575) + '\n';
}

// Page probes: a key press's time from keydown to the frame after it, and the first paint of a view.
const KEY_PROBE = `
  window.__keys = [];
  document.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - t0), 0));
  }, true);`;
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

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] : NaN; };

async function typeHundred(driver) {
  await driver.executeScript('window.__keys = [];');
  for (let i = 0; i < 100; i++) await driver.actions().sendKeys('abcdefghij'[i % 10]).perform();
  await waitFor(() => driver.executeScript('return window.__keys.length >= 100'), 30000, '100 key frames');
  return driver.executeScript('return window.__keys.slice(0, 100)');
}

async function oneRun(bare, text) {
  const home = makeHome();
  const dir = path.join(home.root, 'proj');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'big.ts'), text);
  let app = await launch(home);
  try {
    await waitFor(async () => (await call(app.driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'main');
    await call(app.driver, 'db_set_setting', { key: 'lastProjectPath', value: dir });
    await call(app.driver, 'db_set_setting', { key: 'previewOpen', value: 'false' });
    await app.quit();
    app = await launch(home);
    const { driver } = app;
    const rowXPath = '//button[@data-testid="file-entry"][normalize-space(.)="big.ts"]';
    await waitFor(async () => (await driver.findElements(By.xpath(rowXPath)))[0], 90000, 'the file row');
    await waitFor(async () => (await call(driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'the splash to close');
    const panelOpen = () => driver.executeScript(`return document.querySelector('[data-testid="side-panel"]')?.getBoundingClientRect().width > 150`);
    // The Files button toggles: press it only while the panel is shut.
    if (!(await panelOpen())) await waitFor(async () => {
      try {
        await driver.findElement(By.css('button[aria-label="Files"]')).click();
        return true;
      } catch (e) {
        if (e.name === 'ElementClickInterceptedError') return false;
        throw e;
      }
    }, 30000, 'the Files button');
    await waitFor(panelOpen, 20000, 'the side panel to open');
    const row = await driver.findElement(By.xpath(rowXPath));
    await driver.executeScript(KEY_PROBE + PAINT_PROBE);
    await row.click();
    const appPaint = await waitFor(() => driver.executeScript('return window.__paint'), 30000, 'the first paint');
    await waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".cm-editor")'), 10000, 'the view focused');
    const appKeys = await typeHundred(driver);

    // The same view on the same text, over the app in the same window.
    await driver.executeScript(bare);
    const barePaint = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.__bare = window.__bareEditor(arguments[0]);
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`, text);
    await driver.executeScript('window.__bare.focus()');
    const bareKeys = await typeHundred(driver);
    return { appPaint, barePaint, appKeys, bareKeys };
  } finally {
    await app.quit();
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

const bare = await buildBare();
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
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');
  console.log(`1 MiB TypeScript, ${all.appPaint.length} runs:`);
  console.log(`  time to first paint (click → frame with text; bare: view created → frame): app ${median(all.appPaint).toFixed(1)} ms, bare ${median(all.barePaint).toFixed(1)} ms, ratio ${ratio(median(all.appPaint), median(all.barePaint))}`);
  console.log(`  per keystroke (keydown → next frame): app median ${median(all.appKeys).toFixed(2)} ms p95 ${p95(all.appKeys).toFixed(2)} ms; bare median ${median(all.bareKeys).toFixed(2)} ms p95 ${p95(all.bareKeys).toFixed(2)} ms; ratio ${ratio(median(all.appKeys), median(all.bareKeys))}`);
}
