// What the page benchmarks share: the app and its WebDriver, a bare script bundled from the
// page's own sources, the key probe and the figures.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const frontend = path.join(repo, 'frontend');
process.env.MORIV_BINARY ??= path.join(repo, 'build/src/moriv');
export const app = await import(path.join(repo, 'e2e/lib/app.js'));
export const { By, Key } = await import(
  pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href
);

// 1 MiB of plausible TypeScript, exactly the read limit.
export function tsText() {
  const unit = 'export function compute_NNNN(values: number[], scale = 2): number {\n  // sum the scaled values\n  return values.reduce((acc, v) => acc + v * scale, 0);\n}\n\n';
  let out = '';
  for (let i = 0; out.length < 1_048_576; i++) out += unit.replace('NNNN', String(i).padStart(4, '0'));
  return out.slice(0, 1_048_575) + '\n';
}

export const runsArg = () => Math.max(1, Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3);

/** A script of the page's own modules with nothing of the app around them; sets window[name]. */
export async function buildBare(file, name) {
  const vite = await import(pathToFileURL(createRequire(path.join(frontend, 'package.json')).resolve('vite')).href);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bare-'));
  // The entry is copied under the front end's packages, so its imports resolve as the page's do.
  const entryDir = fs.mkdtempSync(path.join(frontend, 'node_modules', '.moriv-bench-'));
  const entry = path.join(entryDir, path.basename(file));
  fs.copyFileSync(file, entry);
  try {
    await vite.build({
      configFile: false,
      root: frontend,
      logLevel: 'error',
      resolve: { alias: { '@': path.join(frontend, 'src') } },
      // The page's build settings, empty: the components measured use none of the services.
      define: Object.fromEntries([
        ['process.env.NODE_ENV', '"production"'],
        ...['__APP_VERSION__', '__CRASH_ENDPOINT__', '__ANALYTICS_KEY__', '__SUPABASE_URL__', '__SUPABASE_ANON_KEY__', '__MAKER_API_ORIGIN__', '__FEEDBACK_URL__'].map((name) => [name, '""']),
      ]),
      esbuild: { jsx: 'automatic' },
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: true,
        lib: { entry, formats: ['iife'], name, fileName: () => 'bare.js' },
      },
    });
    return fs.readFileSync(path.join(out, 'bare.js'), 'utf8');
  } finally {
    fs.rmSync(entryDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
}

// A key press's time from keydown to the frame after it.
export const KEY_PROBE = `
  window.__keys = [];
  if (!window.__keyProbe) {
    window.__keyProbe = true;
    document.addEventListener('keydown', () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - t0), 0));
    }, true);
  }`;

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
export const p95 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] : NaN;
};
export const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');

/** Types `count` letters one action at a time into what holds the focus; their key times. */
export async function typeKeys(driver, count) {
  await driver.executeScript(KEY_PROBE);
  for (let i = 0; i < count; i++) await driver.actions().sendKeys('abcdefghij'[i % 10]).perform();
  await app.waitFor(
    () => driver.executeScript('return window.__keys.length >= arguments[0]', count),
    60000,
    `${count} key frames`,
  );
  return driver.executeScript('return window.__keys.slice(0, arguments[0])', count);
}

/** The app started on the project folder `dir` (stored as the last project), the main window shown. */
export async function launchOnProject(home, dir) {
  let started = await app.launch(home);
  await app.waitFor(
    async () => (await app.call(started.driver, 'plugin:window|get_all_windows')).ok?.length === 1,
    90000,
    'main',
  );
  await app.call(started.driver, 'db_set_setting', { key: 'lastProjectPath', value: dir });
  await app.call(started.driver, 'db_set_setting', { key: 'previewOpen', value: 'false' });
  await started.quit();
  started = await app.launch(home);
  await app.waitFor(
    async () => (await app.call(started.driver, 'plugin:window|get_all_windows')).ok?.length === 1,
    90000,
    'the splash to close',
  );
  return started;
}

/** A fresh HOME with a project of one file and the app started on it; the file's row in the tree. */
export async function launchWithFile(name, text) {
  const home = app.makeHome();
  const dir = path.join(home.root, 'proj');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
  const started = await launchOnProject(home, dir);
  return { home, started, dir, row: `//button[@data-testid="file-entry"][normalize-space(.)="${name}"]` };
}

export function figures(label, appKeys, bareKeys) {
  return `${label}: app median ${median(appKeys).toFixed(2)} ms p95 ${p95(appKeys).toFixed(2)} ms; alone median ${median(bareKeys).toFixed(2)} ms p95 ${p95(bareKeys).toFixed(2)} ms; ratio ${ratio(median(appKeys), median(bareKeys))}`;
}

/** The side panel's file list shown (the Files button toggles: pressed only while it is shut). */
export async function showFiles(driver) {
  const panelOpen = () =>
    driver.executeScript(
      `return document.querySelector('[data-testid="side-panel"]')?.getBoundingClientRect().width > 150 && !!document.querySelector('[data-testid="file-list"]')`,
    );
  if (!(await panelOpen()))
    await app.waitFor(
      async () => {
        try {
          await driver.findElement(By.css('button[aria-label="Files"]')).click();
          return true;
        } catch (e) {
          // The button may not be drawn yet, or be covered while the workspace settles.
          if (e.name === 'ElementClickInterceptedError' || e.name === 'NoSuchElementError') return false;
          throw e;
        }
      },
      60000,
      'the Files button',
    );
  await app.waitFor(panelOpen, 60000, 'the file list');
}

// A small TypeScript file, for the per-key benches.
export const SMALL_TS = 'export function add(a: number, b: number): number {\n  return a + b;\n}\n'.repeat(20);

/** Clicks what `xpath` finds once it is there and takes the click. */
export async function clickWhenThere(driver, xpath) {
  await app.waitFor(
    async () => {
      try {
        await driver.findElement(By.xpath(xpath)).click();
        return true;
      } catch {
        return false;
      }
    },
    60000,
    xpath,
  );
}

/** The app started on a project holding `name`, that file opened from the list and its view focused. */
export async function launchInEditor(name, text) {
  const { home, started, row } = await launchWithFile(name, text);
  const { driver } = started;
  await app.waitFor(async () => (await driver.findElements(By.css('button[aria-label="Files"]'))).length > 0, 90000, 'the Files button');
  await showFiles(driver);
  await clickWhenThere(driver, row);
  await app.waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".cm-editor")'), 30000, 'the editor focused');
  return { home, started, driver };
}

// The view factory alone (bench/fields' bare bundle, loaded first) placed as `arguments[1]` says:
// over the window (the default), as a box in the editor's place, or inside the editor's own
// container; the app's view stays where it is unless noted.
export const MOUNT_ALONE = `
  const where = arguments[1];
  window.__b = window.__bareFields.editor(arguments[0]);
  const editors = document.querySelectorAll('.cm-editor');
  editors[editors.length - 1].dataset.bare = '1';
  const host = editors[editors.length - 1].parentElement;
  const box = document.querySelector('[data-testid="code-editor"]');
  if (where === 'box in its place') {
    host.style.cssText = 'position:absolute;inset:0;z-index:50;background:#08080a';
    box.parentElement.appendChild(host);
  } else if (where === 'in its container') {
    box.querySelector('.cm-editor').style.display = 'none';
    box.appendChild(host.firstChild);
    host.remove();
  }
  window.__b.focus();`;
export const UNMOUNT_ALONE = `
  window.__b.destroy();
  document.querySelectorAll('.cm-editor[data-bare]').forEach((e) => e.remove());
  document.querySelectorAll('[data-testid="code-editor"] > .cm-editor').forEach((e) => (e.style.display = ''));`;
export const FOCUS_APP_VIEW = 'document.querySelector("[data-testid=code-editor] .cm-content").focus()';
