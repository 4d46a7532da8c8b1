// The page's first load in the real app: what it fetches before "main" is shown, and how long
// from process start until then. Prints figures; never fails (a figure it cannot take is said so).
//
//   node bench/page/first_load.mjs [--binary PATH] [--dist DIR] [--runs N]
//
// Needs a display (bench/page/run.sh provides one). Each run starts the app on a fresh HOME.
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

// Runs in the page as soon as the driver lets scripts in: polls the window until "main" is
// visible, then takes the resource timing of everything loaded up to that moment.
const PROBE = `
  const done = arguments[arguments.length - 1];
  const ipc = () => window.__MORIV_IPC__;
  (async () => {
    const first = performance.now();
    let polls = 0;
    const deadline = first + 30000;
    while (performance.now() < deadline) {
      if (ipc()) {
        polls += 1;
        const visible = await ipc().invoke('plugin:window|is_visible', { label: 'main' }).catch(() => false);
        if (visible === true) break;
      }
      await new Promise((r) => setTimeout(r, 4));
    }
    const shown = performance.now();
    const nav = performance.getEntriesByType('navigation')[0];
    const pick = (e) => ({ name: e.name, type: e.initiatorType || 'navigation', start: e.startTime, end: e.responseEnd,
      transfer: e.transferSize || 0, encoded: e.encodedBodySize || 0, decoded: e.decodedBodySize || 0 });
    const resources = performance.getEntriesByType('resource').filter((e) => e.responseEnd <= shown).map(pick);
    const later = performance.getEntriesByType('resource').filter((e) => e.responseEnd > shown).map((e) => e.name);
    // Sizes as the page reads them, for schemes whose timing entries carry none.
    const bodySize = async (url) => { try { return (await (await fetch(url)).arrayBuffer()).byteLength; } catch { return null; } };
    for (const r of resources) r.fetched = await bodySize(r.name);
    done({
      timeOrigin: performance.timeOrigin, firstProbe: first, shown, polls, seenAtFirstPoll: polls === 1,
      timedOut: shown >= deadline,
      navigation: nav ? { ...pick(nav), fetched: await bodySize(nav.name), domContentLoaded: nav.domContentLoadedEventEnd,
        load: nav.loadEventEnd } : null,
      resources, later,
    });
  })().catch((e) => done({ error: String(e) }));`;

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
    return { ...probe, toShownMs: probe.timeOrigin + probe.shown - startedMs, toNavigationMs: probe.timeOrigin - startedMs };
  } catch (e) {
    return { error: String(e && e.message || e).split('\n')[0] };
  } finally {
    await app?.quit();
    home.cleanup();
  }
}

// Which later chunk holds what, from the source maps next to the built files.
function classifyDist(dist) {
  const assets = path.join(dist, 'assets');
  const out = new Map();
  let names = [];
  try { names = fs.readdirSync(assets); } catch { return out; }
  for (const name of names.filter((n) => /\.(js|css)$/.test(n))) {
    let sources = [];
    try { sources = JSON.parse(fs.readFileSync(path.join(assets, `${name}.map`), 'utf8')).sources ?? []; } catch { /* no map */ }
    let kind = name.endsWith('.css') ? 'style' : 'script';
    if (sources.some((s) => /src\/shared\/i18n\/ru\.ts$/.test(s))) kind = 'Russian table';
    else if (sources.some((s) => /@codemirror\/(lang-|legacy-modes)|@lezer\/(?!common|highlight|lr)/.test(s))) kind = 'language mode';
    out.set(`/assets/${name}`, { kind, bytes: fs.statSync(path.join(assets, name)).size });
  }
  return out;
}

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');
const kb = (x) => (Number.isFinite(x) ? `${(x / 1024).toFixed(1)} KiB` : 'n/a');
const pathOf = (url) => { try { return new URL(url).pathname; } catch { return url; } };
const kindOfFile = (name) => (/\.m?js$/.test(name) ? 'script' : /\.css$/.test(name) ? 'style'
  : /\.(woff2?|ttf|otf)$/.test(name) ? 'font' : 'other');

console.log(`== page first load: ${opts.runs} runs, each on a fresh HOME (${os.cpus().length} cores, load ${os.loadavg().map((x) => x.toFixed(2)).join(' ')})`);
const runs = [];
for (let i = 0; i < opts.runs; i += 1) runs.push(await oneRun(i));
fs.rmSync(work, { recursive: true, force: true });

const good = runs.filter((r) => !r.error && !r.timedOut);
for (const r of runs.filter((x) => x.error || x.timedOut)) console.log(`  run failed: ${r.error ?? '"main" not shown within 30 s'}`);
if (!good.length) {
  console.log('  no run reached "main" shown; no figures');
  process.exit(0);
}

console.log('\n-- time from process start (ms), median over runs');
console.log(`  until the page's navigation starts   ${ms(median(good.map((r) => r.toNavigationMs)))}`);
console.log(`  until DOMContentLoaded              ${ms(median(good.map((r) => r.toNavigationMs + (r.navigation?.domContentLoaded ?? NaN))))}`);
console.log(`  until "main" is shown               ${ms(median(good.map((r) => r.toShownMs)))}`);
console.log(`  runs: ${good.map((r) => ms(r.toShownMs)).join(' ')}`);
const late = good.filter((r) => r.seenAtFirstPoll).length;
if (late) console.log(`  note: in ${late} run(s) "main" was already visible at the first poll; those figures are upper bounds`);

// The loaded set is the same in every run; the last good one is reported.
const last = good[good.length - 1];
const loaded = [last.navigation, ...last.resources].filter(Boolean).map((r) => {
  const p = pathOf(r.name);
  const kind = r.type === 'navigation' ? 'document' : kindOfFile(p);
  return { path: p, kind, reported: r.decoded || r.encoded || r.transfer, fetched: r.fetched };
});
const size = (r) => (r.reported > 0 ? r.reported : r.fetched ?? 0);
console.log('\n-- loaded before "main" is shown (bytes as the page reads them)');
for (const kind of ['document', 'script', 'style', 'font', 'other']) {
  const of = loaded.filter((r) => r.kind === kind);
  if (!of.length) continue;
  console.log(`  ${kind.padEnd(9)} ${String(of.length).padStart(3)} files  ${kb(of.reduce((a, r) => a + size(r), 0)).padStart(12)}`);
  if (kind === 'script' || kind === 'style' || kind === 'document') for (const r of of) console.log(`              ${r.path} ${size(r)}`);
}
const scriptStyle = loaded.filter((r) => r.kind === 'script' || r.kind === 'style').reduce((a, r) => a + size(r), 0);
console.log(`  script + style: ${scriptStyle} bytes (${kb(scriptStyle)})`);
if (loaded.every((r) => !r.reported)) console.log('  (the timing entries carry no sizes for this scheme; sizes are the fetched bodies)');

console.log('\n-- chunks kept out of the first load');
const dist = classifyDist(opts.dist);
if (!dist.size) {
  console.log(`  no built files under ${opts.dist}; chunk check skipped`);
} else {
  const firstPaths = new Set(loaded.map((r) => r.path));
  const missing = [...firstPaths].filter((p) => /^\/assets\/.*\.(js|css)$/.test(p) && !dist.has(p));
  if (missing.length) console.log(`  note: ${missing.join(', ')} not in ${opts.dist}; the app embeds another build`);
  const check = (label, kind) => {
    const files = [...dist].filter(([, v]) => v.kind === kind);
    if (!files.length) return console.log(`  ${label.padEnd(20)} none built`);
    const inFirst = files.filter(([p]) => firstPaths.has(p)).map(([p]) => p);
    console.log(`  ${label.padEnd(20)} ${files.length} chunk(s), ${inFirst.length ? `IN THE FIRST LOAD: ${inFirst.join(', ')}` : 'none in the first load: ok'}`);
  };
  check('Russian table', 'Russian table');
  check('language modes', 'language mode');
  const others = [...dist].filter(([p, v]) => (v.kind === 'script' || v.kind === 'style') && !firstPaths.has(p));
  console.log(`  other later chunks   ${others.length} not in the first load${others.length ? `: ${others.map(([p, v]) => `${p} (${v.bytes})`).join(', ')}` : ''}`);
  const scripts = [...dist.keys()].filter((p) => p.endsWith('.js'));
  console.log(`  scripts in the first load: ${scripts.filter((p) => firstPaths.has(p)).length} of ${scripts.length} built`);
}
process.exit(0);
