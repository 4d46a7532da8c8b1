// The page's first load in the real app: what it fetches before "main" is shown, and how long
// from process start until then. Prints figures; never fails (a figure it cannot take is said so).
//
//   node bench/page/first_load.mjs [--binary PATH] [--dist DIR] [--runs N]
//
// Needs a display (bench/page/run.sh provides one). Each run starts the app on a fresh HOME.
// Then, on one HOME whose last project is stored, how long a reopened project takes until its
// terminal shows the shell's prompt (the workspace and terminal chunks load on the way).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');

const opts = { binary: path.join(repo, 'build/src/moriv'), dist: path.join(repo, 'frontend/dist'), runs: 5 };
for (let i = 2; i < process.argv.length; i += 2) {
  const [flag, value] = [process.argv[i], process.argv[i + 1]];
  if (flag === '--binary') opts.binary = path.resolve(value);
  else if (flag === '--dist') opts.dist = path.resolve(value);
  else if (flag === '--runs') opts.runs = Math.max(1, Number(value) || 1);
  else {
    console.error('usage: node first_load.mjs [--binary PATH] [--dist DIR] [--runs N]');
    process.exit(2);
  }
}

// The driver starts this wrapper instead of the app: it notes the start in nanoseconds and
// becomes the app (same process), so the note is the app's process start.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-first-load-'));
const wrapper = path.join(work, 'moriv-timed');
fs.writeFileSync(wrapper, '#!/bin/sh\ndate +%s%N > "$MORIV_BENCH_STARTED"\nexec "$MORIV_BENCH_APP" "$@"\n', { mode: 0o755 });
process.env.MORIV_BINARY = wrapper;
const { launch, makeHome } = await import(path.join(repo, 'e2e/lib/app.js'));
const { storeSettings } = await import(path.join(repo, 'e2e/lib/page.js'));

// Runs in the page as soon as the driver lets scripts in: polls the window until "main" is
// visible, then takes the resource timing of everything loaded up to that moment.
const PROBE = `
  const done = arguments[arguments.length - 1];
  const ipc = () => window.__MORIV_IPC__;
  (async () => {
    const first = performance.now();
    let polls = 0;
    const deadline = first + 30000;
    // The document's lists as they were when the poll that saw "main" visible was sent: what the
    // page adds while that answer comes back (the background fetch starts once "main" is shown)
    // came after.
    const listed = () => [...document.scripts].map((e) => e.src)
      .concat([...document.querySelectorAll('link[rel="stylesheet"], link[rel="modulepreload"]')].map((e) => e.href))
      .filter(Boolean);
    let dom = listed();
    while (performance.now() < deadline) {
      if (ipc()) {
        polls += 1;
        const before = listed();
        const visible = await ipc().invoke('plugin:window|is_visible', { label: 'main' }).catch(() => false);
        if (visible === true) {
          dom = before;
          break;
        }
      }
      await new Promise((r) => setTimeout(r, 4));
    }
    const shown = performance.now();
    const nav = performance.getEntriesByType('navigation')[0];
    const pick = (e) => ({ name: e.name, type: e.initiatorType || 'navigation', start: e.startTime, end: e.responseEnd,
      transfer: e.transferSize || 0, encoded: e.encodedBodySize || 0, decoded: e.decodedBodySize || 0 });
    const resources = performance.getEntriesByType('resource').filter((e) => e.responseEnd <= shown).map(pick);
    // What the document itself loaded: its scripts and style sheets, and the font files of the
    // faces in use (the first source a face lists is the one a WebKit page takes).
    const loadedFaces = new Set([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/["']/g, '') + '/' + f.weight + '/' + f.style));
    const fonts = [];
    for (const sheet of document.styleSheets) {
      let rules = [];
      try { rules = [...sheet.cssRules]; } catch { continue; }
      for (const rule of rules) {
        if (!(rule instanceof CSSFontFaceRule)) continue;
        const st = rule.style;
        const face = st.getPropertyValue('font-family').replace(/["']/g, '').trim() + '/' + (st.getPropertyValue('font-weight') || '400') + '/' + (st.getPropertyValue('font-style') || 'normal');
        const url = /url\\(["']?([^"')]+)/.exec(st.getPropertyValue('src'));
        if (url && loadedFaces.has(face)) fonts.push(new URL(url[1], sheet.href || location.href).href);
      }
    }
    done({
      timeOrigin: performance.timeOrigin, firstProbe: first, shown, polls, seenAtFirstPoll: polls === 1,
      timedOut: shown >= deadline,
      navigation: nav ? { ...pick(nav), domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd } : null,
      dom, fonts,
      resources,
    });
  })().catch((e) => done({ error: String(e) }));`;

const pathOf = (url) => { try { return new URL(url).pathname; } catch { return url; } };
const kindOfFile = (name) => (/\.m?js$/.test(name) ? 'script' : /\.css$/.test(name) ? 'style'
  : /\.(woff2?|ttf|otf)$/.test(name) ? 'font' : /\.html?$/.test(name) ? 'document' : 'other');

// The built files by asset path, with what each holds (from the source maps next to them) and
// the chunks each script imports statically (loaded with it) and dynamically (loaded later).
function readDist(dist) {
  const assets = path.join(dist, 'assets');
  const out = new Map();
  let names = [];
  try { names = fs.readdirSync(assets); } catch { return out; }
  for (const name of names.filter((n) => /\.(js|css)$/.test(n))) {
    const file = path.join(assets, name);
    let sources = [];
    try { sources = JSON.parse(fs.readFileSync(`${file}.map`, 'utf8')).sources ?? []; } catch { /* no map */ }
    let kind = kindOfFile(name);
    if (sources.some((x) => /src\/shared\/i18n\/ru\.ts$/.test(x))) kind = 'Russian table';
    else if (sources.some((x) => /@codemirror\/(lang-|legacy-modes)|@lezer\/(?!common|highlight|lr)/.test(x))) kind = 'language mode';
    const text = name.endsWith('.js') ? fs.readFileSync(file, 'utf8') : '';
    const rel = (m) => `/assets/${m[1].replace(/^\.\//, '')}`;
    const statics = [...text.matchAll(/(?:^|[;\n}])\s*(?:import|export)\s*(?:[\w$\s{},*]*?from\s*)?["'`](\.\/[^"'`]+\.js)["'`]/g)].map(rel);
    const dynamics = [...text.matchAll(/\bimport\(\s*["'`](\.\/[^"'`]+\.js)["'`]/g)].map(rel);
    out.set(`/assets/${name}`, { kind, bytes: fs.statSync(file).size, statics, dynamics });
  }
  return out;
}

function staticClosure(dist, roots) {
  const seen = new Set();
  const walk = (p) => {
    if (seen.has(p)) return;
    seen.add(p);
    for (const next of dist.get(p)?.statics ?? []) walk(next);
  };
  roots.forEach(walk);
  return seen;
}

const dist = readDist(opts.dist);

async function oneRun(i) {
  const home = makeHome();
  const startedFile = path.join(work, `started-${i}`);
  let app;
  try {
    app = await launch(home, { MORIV_BENCH_STARTED: startedFile, MORIV_BENCH_APP: opts.binary, NO_AT_BRIDGE: '1' });
    await app.driver.manage().setTimeouts({ script: 60000 });
    const probe = await app.driver.executeAsyncScript(PROBE);
    if (probe.error) return { error: probe.error };
    const startedMs = Number(fs.readFileSync(startedFile, 'utf8').trim()) / 1e6;

    // WebKit keeps timing entries for http(s) loads only; under the app's own scheme the list is
    // empty, and the document's own lists plus the static imports of its scripts stand in.
    let source = 'resource timing';
    let paths = probe.resources.map((r) => pathOf(r.name));
    const reported = new Map(probe.resources.map((r) => [pathOf(r.name), r.decoded || r.encoded || r.transfer]));
    if (!paths.length) {
      source = 'document lists';
      const listed = [...probe.dom, ...probe.fonts].map(pathOf);
      paths = [...new Set([...listed, ...staticClosure(dist, listed.filter((p) => p.endsWith('.js')))])];
    }
    if (probe.navigation) paths.unshift(pathOf(probe.navigation.name));
    const bodies = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.all(arguments[0].map((p) => fetch(p).then((r) => r.arrayBuffer()).then((b) => b.byteLength, () => null)))
        .then(done, () => done([]));`, paths);
    const loaded = paths.map((p, k) => ({ path: p, kind: kindOfFile(p), bytes: reported.get(p) || bodies[k] || 0 }));
    return {
      toShownMs: probe.timeOrigin + probe.shown - startedMs,
      toNavigationMs: probe.timeOrigin - startedMs,
      domContentLoaded: probe.navigation?.domContentLoaded ?? NaN,
      seenAtFirstPoll: probe.seenAtFirstPoll, timedOut: probe.timedOut, source, loaded,
    };
  } catch (e) {
    return { error: String(e && e.message || e).split('\n')[0] };
  } finally {
    await app?.quit();
    home.cleanup();
  }
}

// Polls the page every frame until the project's layout is drawn and its terminal shows a prompt:
// in the emulator's own drawn rows (what the user sees), and in the page's plain-text copy of them
// (which follows 150 ms behind). The times are on the page's clock, from its time origin.
const REOPEN_PROBE = `
  const done = arguments[arguments.length - 1];
  const prompt = (text) => /[#$%>] *$/.test(text.trim());
  (async () => {
    const deadline = performance.now() + 30000;
    let layout = NaN;
    let drawn = NaN;
    while (performance.now() < deadline) {
      if (Number.isNaN(layout) && document.querySelector('[data-testid="work-column"]')) layout = performance.now();
      const rows = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-rows')?.textContent ?? '';
      if (Number.isNaN(drawn) && prompt(rows)) drawn = performance.now();
      const out = document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '';
      if (prompt(out)) return done({ timeOrigin: performance.timeOrigin, layout, drawn, prompt: performance.now() });
      await new Promise((r) => requestAnimationFrame(r));
    }
    done({ error: 'no prompt within 30 s' });
  })().catch((e) => done({ error: String(e) }));`;

async function reopenRuns(count) {
  const home = makeHome();
  const project = fs.mkdtempSync(path.join(work, 'project-'));
  fs.writeFileSync(path.join(project, 'README.md'), '# bench\n');
  const out = [];
  try {
    const first = await launch(home, {
      MORIV_BENCH_STARTED: path.join(work, 'reopen-setup'),
      MORIV_BENCH_APP: opts.binary,
      NO_AT_BRIDGE: '1',
    });
    try {
      await storeSettings(first.driver, [['onboardingComplete', 'true'], ['lastProjectPath', project]]);
    } finally {
      await first.quit();
    }
    for (let i = 0; i < count; i += 1) {
      const startedFile = path.join(work, `reopen-${i}`);
      let app;
      try {
        app = await launch(home, { MORIV_BENCH_STARTED: startedFile, MORIV_BENCH_APP: opts.binary, NO_AT_BRIDGE: '1' });
        await app.driver.manage().setTimeouts({ script: 60000 });
        const probe = await app.driver.executeAsyncScript(REOPEN_PROBE);
        if (probe.error) {
          out.push({ error: probe.error });
          continue;
        }
        const startedMs = Number(fs.readFileSync(startedFile, 'utf8').trim()) / 1e6;
        out.push({
          layoutMs: probe.timeOrigin + probe.layout - startedMs,
          drawnMs: probe.timeOrigin + probe.drawn - startedMs,
          promptMs: probe.timeOrigin + probe.prompt - startedMs,
        });
      } catch (e) {
        out.push({ error: String((e && e.message) || e).split('\n')[0] });
      } finally {
        await app?.quit();
      }
    }
  } finally {
    home.cleanup();
  }
  return out;
}

const median = (xs) => {
  const v = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const ms = (x) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');
const kb = (x) => `${(x / 1024).toFixed(1)} KiB`;

console.log(`== page first load: ${opts.runs} runs, each on a fresh HOME (${os.cpus().length} cores, load ${os.loadavg().map((x) => x.toFixed(2)).join(' ')})`);
const runs = [];
for (let i = 0; i < opts.runs; i += 1) runs.push(await oneRun(i));
const reopened = await reopenRuns(opts.runs).catch((e) => [{ error: String(e) }]);
fs.rmSync(work, { recursive: true, force: true });

const good = runs.filter((r) => !r.error && !r.timedOut);
for (const r of runs.filter((x) => x.error || x.timedOut)) console.log(`  run failed: ${r.error ?? '"main" not shown within 30 s'}`);
if (!good.length) {
  console.log('  no run reached "main" shown; no figures');
  process.exit(0);
}

console.log('\n-- time from process start (ms), median over runs; the app runs under WebKitWebDriver, whose session set-up is included');
console.log(`  until the page's navigation starts   ${ms(median(good.map((r) => r.toNavigationMs)))}`);
console.log(`  until DOMContentLoaded              ${ms(median(good.map((r) => r.toNavigationMs + r.domContentLoaded)))}`);
console.log(`  until "main" is shown               ${ms(median(good.map((r) => r.toShownMs)))}`);
console.log(`  runs: ${good.map((r) => ms(r.toShownMs)).join(' ')}`);
const late = good.filter((r) => r.seenAtFirstPoll).length;
if (late) console.log(`  note: in ${late} run(s) "main" was already visible at the first poll; those figures are upper bounds`);

const reopenGood = reopened.filter((r) => !r.error);
console.log('\n-- the stored last project reopened at start: time from process start (ms), median over runs');
for (const r of reopened.filter((x) => x.error)) console.log(`  run failed: ${r.error}`);
if (reopenGood.length) {
  const layout = median(reopenGood.map((r) => r.layoutMs));
  const drawn = median(reopenGood.map((r) => r.drawnMs));
  const prompt = median(reopenGood.map((r) => r.promptMs));
  console.log(`  until the project's layout is drawn  ${ms(layout)}`);
  console.log(`  until its terminal draws the prompt  ${ms(drawn)}  (${ms(drawn - layout)} after the layout)`);
  console.log(`  until the page's text copy has it    ${ms(prompt)}  (${ms(prompt - layout)} after the layout)`);
  console.log(`  runs, the prompt drawn: ${reopenGood.map((r) => ms(r.drawnMs)).join(' ')}`);
}

// The loaded set is the same in every run; the last good one is reported.
const last = good[good.length - 1];
console.log(`\n-- loaded before "main" is shown (from the ${last.source}; bytes as the page reads them)`);
for (const kind of ['document', 'script', 'style', 'font', 'other']) {
  const of = last.loaded.filter((r) => r.kind === kind);
  if (!of.length) continue;
  console.log(`  ${kind.padEnd(9)} ${String(of.length).padStart(3)} files  ${kb(of.reduce((a, r) => a + r.bytes, 0)).padStart(12)}`);
  if (kind !== 'font') for (const r of of) console.log(`              ${r.path} ${r.bytes}`);
}
const scriptStyle = last.loaded.filter((r) => r.kind === 'script' || r.kind === 'style').reduce((a, r) => a + r.bytes, 0);
console.log(`  script + style: ${scriptStyle} bytes (${kb(scriptStyle)})`);

// The first load proper: the entry's script and style as the built document names them, with what
// they import statically. The rest above came by dynamic import (first use, or the background
// fetch that starts once the first screen is drawn).
let entryFiles = [];
try {
  const html = fs.readFileSync(path.join(opts.dist, 'index.html'), 'utf8');
  entryFiles = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
} catch { /* no built document */ }
if (entryFiles.length) {
  const closure = staticClosure(dist, entryFiles);
  const bytesOf = (p) => last.loaded.find((r) => r.path === p)?.bytes || dist.get(p)?.bytes || 0;
  const firstBytes = [...closure].reduce((a, p) => a + bytesOf(p), 0);
  console.log(`  first load (entry script + style + static imports, ${closure.size} files): ${firstBytes} bytes (${kb(firstBytes)}), target <= 600 KiB`);
  const laterLoaded = last.loaded.filter((r) => (r.kind === 'script' || r.kind === 'style') && !closure.has(r.path));
  const laterBytes = laterLoaded.reduce((a, r) => a + r.bytes, 0);
  console.log(`  then by dynamic import before "main" was shown: ${laterLoaded.length} files, ${laterBytes} bytes (${kb(laterBytes)})`);
}
if (last.source !== 'resource timing') {
  console.log('  (no timing entries under the app\'s scheme: chunks that a dynamic import fetched before "main"');
  console.log('   was shown cannot be seen here; the check below is against the static import graph)');
}

console.log('\n-- chunks kept out of the first load');
if (!dist.size) {
  console.log(`  no built files under ${opts.dist}; chunk check skipped`);
} else {
  const first = new Set(last.loaded.map((r) => r.path));
  const unknown = [...first].filter((p) => /^\/assets\/.*\.(js|css)$/.test(p) && !dist.has(p));
  if (unknown.length) console.log(`  note: ${unknown.join(', ')} not in ${opts.dist}; the app embeds another build`);
  const check = (label, kind) => {
    const files = [...dist].filter(([, v]) => v.kind === kind).map(([p]) => p);
    if (!files.length) return console.log(`  ${label.padEnd(18)} none built`);
    const inFirst = files.filter((p) => first.has(p));
    console.log(`  ${label.padEnd(18)} ${files.length} chunk(s): ${inFirst.length ? `IN THE FIRST LOAD: ${inFirst.join(', ')}` : 'none in the first load, ok'}`);
  };
  check('Russian table', 'Russian table');
  check('language modes', 'language mode');
  const later = [...dist].filter(([p, v]) => !first.has(p) && v.kind !== 'Russian table' && v.kind !== 'language mode'
    && (v.kind === 'script' || v.kind === 'style'));
  console.log(`  other later chunks ${later.length}${later.length ? `: ${later.map(([p, v]) => `${p} (${v.bytes})`).join(', ')}` : ''}`);
  const scripts = [...dist.keys()].filter((p) => p.endsWith('.js'));
  const lazy = [...dist.values()].reduce((a, v) => a + v.dynamics.length, 0);
  console.log(`  scripts in the first load: ${scripts.filter((p) => first.has(p)).length} of ${scripts.length} built (${lazy} dynamic imports in the build)`);
}
process.exit(0);
