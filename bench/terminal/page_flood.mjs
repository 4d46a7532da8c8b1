// Terminal output and echo in the real app's page, each against a baseline in the same run:
//   1. a child writes 64 MiB into the shown terminal: time from Enter until the emulator has taken
//      all of it, against the same emulator (the tab's options) in the same page fed the same bytes
//      from a local buffer;
//   2. keystroke echo in the page (raw-mode `dd bs=1`): keydown to the echo's "pty-output" in the
//      page (none where the output comes as bytes), and keydown to the echoed character drawn by
//      the emulator, against the back end's own
//      echo (bench_terminal: write_to_pty to "pty-output", no web view);
//   3. get_os_locale round trips from the page while the shown terminal floods (`yes`), and while
//      two background tabs flood with a quiet third tab shown, against idle.
// Figures only; never fails. --trace adds the frames drawn, stream reads and the feed's turns of
// step 1 and how long the page's thread was held while a call waited in step 3; --rounds N repeats
// step 1 in one launch; --flood-only stops after it; --calls-only runs step 3 alone; MORIV_PERF_DIR=dir
// records the web process with `perf` during each of its two runs (dir/app.data, dir/local.data).
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/terminal/page_flood.mjs [--mib N] [--keys N] [--calls N]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const frontend = path.join(repo, 'frontend');
const arg = (name, dflt) => { const i = process.argv.indexOf(name); return i > 0 ? Number(process.argv[i + 1]) : dflt; };
const mib = arg('--mib', 64);
const keys = arg('--keys', 200);
const calls = arg('--calls', 300);
const rounds = arg('--rounds', 1);
// --trace: frames drawn, stream reads and the feed's turns in each run of step 1; --flood-only:
// step 1 alone; MORIV_PERF_DIR: `perf record` of the web process during each of its two runs.
const trace = process.argv.includes('--trace');
const floodOnly = process.argv.includes('--flood-only');
const callsOnly = process.argv.includes('--calls-only');
const perfDir = process.env.MORIV_PERF_DIR;
const FLOOD_ONLY = new Error('--flood-only');
process.env.MORIV_BINARY ??= path.join(repo, 'build/src/moriv');
const benchTerminal = process.env.MORIV_BENCH_TERMINAL ?? path.join(path.dirname(path.dirname(process.env.MORIV_BINARY)), 'bench/terminal/bench_terminal');
const { launch, makeHome, call, waitFor } = await import(path.join(repo, 'e2e/lib/app.js'));
const { newPlainTerminal } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { SCREEN_OF } = await import(path.join(repo, 'e2e/lib/terminal.js'));
const { By, Key } = await import(pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href);

async function buildBare() {
  const vite = await import(pathToFileURL(createRequire(path.join(frontend, 'package.json')).resolve('vite')).href);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bare-term-'));
  await vite.build({
    configFile: false,
    root: frontend,
    logLevel: 'warn',
    // bare.ts sits outside the front end; its packages come from there.
    resolve: { alias: { '@xterm': path.join(frontend, 'node_modules/@xterm'), '@': path.join(frontend, 'src') } },
    // The constants module reads build-time values; the emulator needs none of them.
    define: Object.fromEntries(['__APP_VERSION__', '__FEEDBACK_URL__', '__SUPABASE_ANON_KEY__', '__SUPABASE_URL__'].map((k) => [k, '""'])),
    build: {
      outDir: out,
      minify: true,
      lib: { entry: path.join(here, 'bare.ts'), formats: ['iife'], name: 'bareTerm', fileName: () => 'bare.js' },
    },
  });
  return fs.readFileSync(path.join(out, 'bare.js'), 'utf8');
}

// CPU seconds (user + system) of a process and its web process, from /proc: whether a phase
// waits on the page or on what feeds it.
const readProc = (pid, file) => { try { return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8'); } catch { return ''; } };
const cpuSeconds = (pid) => {
  const stat = readProc(pid, 'stat');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / 100;
};
const webProcessOf = (pid) => fs.readdirSync('/proc').find((p) => /^\d+$/.test(p)
  && readProc(p, 'comm').trim().startsWith('WebKitWebProces') && /^PPid:\s+(\d+)/m.exec(readProc(p, 'status'))?.[1] === String(pid));
function cpuMeter(appPid) {
  const web = webProcessOf(appPid);
  // The web process's main thread: time run and time waited for a core (schedstat, ns); the rest
  // of the wall time it was idle (waiting for work).
  const sched = () => (web ? readProc(web, `task/${web}/schedstat`).split(' ').map(Number) : [NaN, NaN]);
  const take = () => ({ app: cpuSeconds(appPid), web: web ? cpuSeconds(web) : NaN, sched: sched(), at: performance.now() });
  const t0 = take();
  return () => {
    const t1 = take();
    const wall = (t1.at - t0.at) / 1000;
    const run = (t1.sched[0] - t0.sched[0]) / 1e9;
    const wait = (t1.sched[1] - t0.sched[1]) / 1e9;
    return `CPU over ${wall.toFixed(2)} s: app ${(t1.app - t0.app).toFixed(2)} s, web process ${(t1.web - t0.web).toFixed(2)} s`
      + `; its main thread ran ${run.toFixed(2)} s, waited for a core ${wait.toFixed(2)} s, idle ${(wall - run - wait).toFixed(2)} s`;
  };
}

// Counts frames (requestAnimationFrame), stream reads and turns by message (a port's or the window's) in the page.
const TRACE_START = `
  const tr = window.__trace = { frames: [], reads: [], turns: 0, on: true };
  const tick = (t) => { if (!tr.on) return; tr.frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  if (!window.__traceHooked) {
    window.__traceHooked = true;
    const read = ReadableStreamDefaultReader.prototype.read;
    ReadableStreamDefaultReader.prototype.read = function () {
      return read.call(this).then((r) => { if (r.value && window.__trace?.on) window.__trace.reads.push(r.value.length); return r; });
    };
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (...a) { if (window.__trace?.on) window.__trace.turns++; return post.apply(this, a); };
    const postWindow = window.postMessage;
    window.postMessage = function (...a) { if (window.__trace?.on) window.__trace.turns++; return postWindow.apply(this, a); };
  }`;
const TRACE_STOP = `
  const tr = window.__trace; tr.on = false;
  const gaps = tr.frames.slice(1).map((t, i) => t - tr.frames[i]).sort((a, b) => a - b);
  const q = (p) => gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * p))] : NaN;
  const bytes = tr.reads.reduce((a, b) => a + b, 0);
  return { frames: tr.frames.length, gap50: q(0.5), gap90: q(0.9), gapMax: gaps[gaps.length - 1], reads: tr.reads.length, readBytes: bytes, turns: tr.turns };`;
// How long the page's thread is held between turns of its own: a message to its own window
// posted again as it comes (a MessageChannel's messages go through another process of the web
// view), each gap the time a task queued behind the page's other work waited.
const HOLDS_START = `
  const h = window.__holds = { gaps: [], frames: 0, on: true, last: performance.now() };
  const on = (e) => {
    if (e.data !== 'holds-turn') return;
    if (!h.on) { removeEventListener('message', on); return; }
    const t = performance.now(); h.gaps.push(t - h.last); h.last = t; postMessage('holds-turn', '*');
  };
  addEventListener('message', on);
  postMessage('holds-turn', '*');
  const frame = () => { if (!h.on) return; h.frames++; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  // Time in the page's own timer and frame callbacks; the rest of a hold is the engine's
  // (style, layout, paint, collection, messages).
  h.timer = { n: 0, ms: 0, max: 0 }; h.raf = { n: 0, ms: 0, max: 0 };
  const timed = (bucket, fn) => function (...a) {
    const t = performance.now();
    try { return fn.apply(this, a); } finally {
      const d = performance.now() - t;
      if (h.on) { bucket.n++; bucket.ms += d; bucket.max = Math.max(bucket.max, d); }
    }
  };
  const st = window.setTimeout, raf = window.requestAnimationFrame;
  h.restore = () => { window.setTimeout = st; window.requestAnimationFrame = raf; };
  window.setTimeout = (fn, ...a) => st(typeof fn === 'function' ? timed(h.timer, fn) : fn, ...a);
  window.requestAnimationFrame = (fn) => raf(timed(h.raf, fn));`;
const HOLDS_STOP = `
  const h = window.__holds; h.on = false; h.restore();
  const g = h.gaps.sort((a, b) => a - b);
  const q = (p) => g[Math.min(g.length - 1, Math.floor(g.length * p))];
  const long = g.filter((x) => x >= 4);
  return { n: g.length, q50: q(0.5), q90: q(0.9), q99: q(0.99), max: g[g.length - 1], frames: h.frames,
    long: long.length, longMs: long.reduce((a, b) => a + b, 0), ms: g.reduce((a, b) => a + b, 0), timer: h.timer, raf: h.raf };`;
const traceLine = (t, ms) => `  trace: ${t.frames} frames (${(t.frames / (ms / 1000)).toFixed(1)}/s, gap median ${t.gap50?.toFixed(0)} ms, p90 ${t.gap90?.toFixed(0)}, max ${t.gapMax?.toFixed(0)}), ${t.reads} stream reads (mean ${(t.readBytes / Math.max(1, t.reads) / 1024).toFixed(1)} KiB), ${t.turns} turns by message`;
function perfStart(appPid, name) {
  if (!perfDir) return () => {};
  const web = webProcessOf(appPid);
  const child = spawn('perf', ['record', '-F', '499', '-g', '-o', path.join(perfDir, `${name}.data`), '-p', String(web)], { stdio: 'ignore' });
  return () => new Promise((r) => { child.on('exit', r); child.kill('SIGINT'); });
}

const pct = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * q))] : NaN; };
const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

// 79 printable characters and a newline per line; the terminal turns each newline into CR LF.
const LINE = Array.from({ length: 79 }, (_, i) => String.fromCharCode(33 + ((i * 7) % 94))).join('');
const lines = Math.floor((mib << 20) / (LINE.length + 1));

const SHOWN = '[data-testid="xterm-panel"][aria-hidden="false"]';
// The shown rows as text, read from the emulator: its renderer may draw on a canvas. A check that
// the rows show something runs once a frame (WATCH_FRAMES), after the frame's parse, as the
// renderer draws them.
const ROWS_TEXT = `((${SCREEN_OF})(document.querySelector('${SHOWN}'))?.rows ?? []).join('\\n')`;
const WATCH_FRAMES = `(check) => { const w = { on: true }; const loop = () => { if (!w.on) return; check(); requestAnimationFrame(loop); }; requestAnimationFrame(loop); return { disconnect: () => (w.on = false) }; }`;

async function waitPrompt(driver) {
  await waitFor(() => driver.executeScript(`return /[$#] ?$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trimEnd() ?? '')`), 30000, 'a prompt');
}

async function focusTerminal(driver) {
  const panel = await driver.findElement(By.css(`${SHOWN} .xterm-screen`));
  await driver.actions().move({ origin: panel, x: 5, y: 5 }).click().perform();
  await waitFor(() => driver.executeScript(`return !!document.activeElement?.closest('${SHOWN}')`), 10000, 'focus');
}

async function newTerminal(driver, count) {
  await newPlainTerminal(driver);
  await waitFor(() => driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length === ${count}`), 10000, `terminal ${count}`);
  await waitPrompt(driver);
}

async function showTab(driver, index) {
  const rows = await driver.findElements(By.css('[data-testid="terminal-row"]'));
  await rows[index].click();
  await waitFor(() => driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]')[${index}]?.getAttribute('aria-selected') === 'true'`), 10000, `tab ${index + 1} shown`);
}

// The page's clock is coarse (whole milliseconds), so the figure is the mean over the run, with
// the single calls for the tail.
async function localeRoundTrips(driver, n) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const calls = [];
      const t0 = performance.now();
      for (let i = 0; i < arguments[0]; i++) {
        const t = performance.now();
        await window.__MORIV_IPC__.invoke('get_os_locale');
        calls.push(performance.now() - t);
      }
      done({ mean: (performance.now() - t0) / arguments[0], calls });
    })().catch((e) => done(String(e)));`, n);
}

const home = makeHome();
const dataFile = path.join(home.root, 'flood.txt');
fs.writeFileSync(dataFile, (LINE + '\n').repeat(lines));
const dir = path.join(home.root, 'projects', 'bench');
fs.mkdirSync(dir, { recursive: true });
execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
const bare = await buildBare();
console.log(`== machine: ${os.cpus().length} cores, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);

let app = await launch(home);
try {
  await waitFor(async () => (await call(app.driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'main');
  await call(app.driver, 'db_set_setting', { key: 'lastProjectPath', value: dir });
  await call(app.driver, 'db_set_setting', { key: 'previewOpen', value: 'false' });
  await app.quit();
  app = await launch(home);
  const { driver } = app;
  await waitFor(async () => (await call(driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'main');
  await waitPrompt(driver);
  await focusTerminal(driver);
  await driver.manage().setTimeouts({ script: 600000 });

  // 1. 64 MiB through the app, until the marker after it is in the emulator; then the same bytes
  // from a local buffer into the same emulator. --rounds N alternates the two N times in this one
  // launch, so each round's ratio compares neighbours in time on a machine whose speed drifts.
  const ratios = [];
  for (let round = 1; round <= (callsOnly ? 0 : rounds); round++) {
    if (round > 1) {
      await focusTerminal(driver);
      await driver.actions().sendKeys('clear' + Key.ENTER).perform();
      await waitFor(() => driver.executeScript(`return !/^flood-done-42/m.test(${ROWS_TEXT})`), 30000, 'the screen cleared');
      await waitPrompt(driver);
    }
    await driver.executeScript(`
      window.__flood?.observer?.disconnect();
      window.__flood = { t0: 0, t1: 0 };
      if (!window.__floodKeys) {
        window.__floodKeys = true;
        document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !window.__flood.t0) window.__flood.t0 = performance.now(); }, true);
      }
      const seen = () => { if (!window.__flood.t1 && /^flood-done-42/m.test(${ROWS_TEXT})) window.__flood.t1 = performance.now(); };
      window.__flood.observer = (${WATCH_FRAMES})(seen);`);
    if (trace) await driver.executeScript(TRACE_START);
    let perfStop = perfStart(app.pid, 'app');
    let appCpu = cpuMeter(app.pid);
    await driver.actions().sendKeys(`cat '${dataFile}'; echo flood-done-$((6*7))` + Key.ENTER).perform();
    const appMs = await waitFor(() => driver.executeScript('return window.__flood.t1 ? window.__flood.t1 - window.__flood.t0 : 0'), 600000, 'the flood to end');
    appCpu = appCpu();
    await perfStop();
    const appTrace = trace ? await driver.executeScript(TRACE_STOP) : null;
    await waitPrompt(driver);

    // The same bytes, as the emulator received them, from a local buffer into the same emulator.
    if (trace) await driver.executeScript(TRACE_START);
    perfStop = perfStart(app.pid, 'local');
    let localCpu = cpuMeter(app.pid);
    const localMs = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      ${bare}
      const r = document.querySelector('${SHOWN}').getBoundingClientRect();
      const font = (${SCREEN_OF})(document.querySelector('${SHOWN}')).font;
      const t = bareTerm.bareTerminal({ x: r.x, y: r.y, width: r.width, height: r.height },
        { fontSize: font.size, fontFamily: font.family });
      const text = (arguments[0] + '\\r\\n').repeat(arguments[1]);
      t.feed(text).then((ms) => { t.dispose(); done(ms); });`, LINE, lines);
    localCpu = localCpu();
    await perfStop();
    const localTrace = trace ? await driver.executeScript(TRACE_STOP) : null;
    const rate = (ms) => (mib / (ms / 1000));
    ratios.push(localMs / appMs);
    console.log(`\n== 1. ${mib} MiB into the shown terminal (${lines} lines of 80 bytes)${rounds > 1 ? `, round ${round} of ${rounds}` : ''}`);
    console.log(`  app (child → back end → page → emulator): ${f(appMs / 1000, 2)} s, ${f(rate(appMs))} MiB/s; ${appCpu}`);
    console.log(`  local buffer → same emulator, same page:   ${f(localMs / 1000, 2)} s, ${f(rate(localMs))} MiB/s; ${localCpu}`);
    console.log(`  ratio of rates app / local: ${f(localMs / appMs, 2)} (target >= 0.7)`);
    if (appTrace) console.log(`  app${traceLine(appTrace, appMs)}`);
    if (localTrace) console.log(`  local${traceLine(localTrace, localMs)}`);
  }
  if (rounds > 1 && !callsOnly) console.log(`\n  ratios by round: ${ratios.map((x) => f(x, 2)).join(', ')}; median ${f(pct(ratios, 0.5), 2)}`);
  if (floodOnly) throw FLOOD_ONLY;

  // 2. Echo of single keys through a raw-mode dd.
  if (!callsOnly) {
  await focusTerminal(driver);
  await driver.actions().sendKeys(`clear; stty raw -echo; dd bs=1 count=${keys + 1} status=none; stty sane; echo; echo echo-done-$((6*7))` + Key.ENTER).perform();
  await new Promise((r) => setTimeout(r, 1500));
  await driver.executeScript(`
    window.__echo = { typed: '', pending: null, out: [] };
    document.addEventListener('keydown', (e) => {
      if (e.key.length === 1 && !window.__echo.done) window.__echo.pending = { ch: e.key, t0: performance.now(), tEvent: 0 };
    }, true);
    window.__MORIV_IPC__.listen('pty-output', (p) => {
      const s = window.__echo.pending;
      if (s && !s.tEvent && p.data.includes(s.ch)) s.tEvent = performance.now();
    });
    (${WATCH_FRAMES})(() => {
      const s = window.__echo.pending;
      if (!s) return;
      const text = ${ROWS_TEXT}.replace(/\\s+/g, '');
      if (text.endsWith(window.__echo.typed + s.ch)) {
        window.__echo.typed += s.ch;
        window.__echo.out.push({ event: s.tEvent ? s.tEvent - s.t0 : NaN, drawn: performance.now() - s.t0 });
        window.__echo.pending = null;
      }
    });`);
  for (let i = 0; i < keys; i++) {
    await driver.actions().sendKeys('abcdefghijklmnopqrstuvwxyz'[i % 26]).perform();
    await waitFor(() => driver.executeScript(`return window.__echo.out.length >= ${i + 1}`), 10000, `echo ${i + 1}`);
  }
  // One key more ends dd: the last timed echo is not drawn in the same frame as dd's exit and the
  // prompt after it, which left the screen not ending with it.
  await driver.executeScript('window.__echo.pending = null; window.__echo.done = true');
  await driver.actions().sendKeys('.').perform();
  const echo = await driver.executeScript('return window.__echo.out');
  const ev = echo.map((e) => e.event).filter(Number.isFinite);
  const dr = echo.map((e) => e.drawn);
  let backEcho = 'not measured';
  try {
    const out = execFileSync(benchTerminal, ['1', '1', String(keys)], { encoding: 'utf8', timeout: 300000 });
    backEcho = (/keystroke echo.*$/m.exec(out)?.[0] ?? out.trim().split('\n').pop());
  } catch (e) {
    backEcho = `not measured (${String(e.message).split('\n')[0]})`;
  }
  console.log(`\n== 2. keystroke echo, ${echo.length} keys (raw-mode dd in the shown terminal)`);
  if (ev.length) console.log(`  page, keydown → "pty-output" in the page: median ${f(pct(ev, 0.5), 2)} ms, p99 ${f(pct(ev, 0.99), 2)} ms`);
  else console.log('  page, keydown → "pty-output" in the page: none (the output came as bytes)');
  console.log(`  page, keydown → character drawn by the emulator: median ${f(pct(dr, 0.5), 2)} ms, p99 ${f(pct(dr, 0.99), 2)} ms`);
  console.log(`  back end alone (bench_terminal): ${backEcho}`);
  await waitPrompt(driver);
  }

  // 3. get_os_locale, idle and while the shown terminal floods.
  await localeRoundTrips(driver, 50);
  const idle = await localeRoundTrips(driver, calls);
  await focusTerminal(driver);
  await driver.actions().sendKeys('yes' + Key.ENTER).perform();
  await new Promise((r) => setTimeout(r, 2000));
  if (trace) await driver.executeScript(HOLDS_START);
  const busy = await localeRoundTrips(driver, calls);
  const holds = trace ? await driver.executeScript(HOLDS_STOP) : null;
  await driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
  await waitPrompt(driver);

  // The same with two background floods: tabs 2 and 3 run `yes`, tab 1 is shown and quiet.
  await newTerminal(driver, 2);
  await newTerminal(driver, 3);
  for (const index of [1, 2]) {
    await showTab(driver, index);
    await focusTerminal(driver);
    await driver.actions().sendKeys('yes' + Key.ENTER).perform();
  }
  await showTab(driver, 0);
  await new Promise((r) => setTimeout(r, 2000));
  const background = await localeRoundTrips(driver, calls);
  console.log(`\n== 3. get_os_locale round trips from the page, ${calls} sequential calls`);
  const line = (what, r) => console.log(`  ${what.padEnd(34)} mean ${f(r.mean, 2)} ms, p99 ${f(pct(r.calls, 0.99), 0)} ms`);
  line('idle:', idle);
  line('while the shown terminal floods:', busy);
  if (holds) console.log(`  trace: the page's thread held between two turns of its own: median ${f(holds.q50, 1)} ms, p90 ${f(holds.q90, 1)}, p99 ${f(holds.q99, 1)}, max ${f(holds.max, 1)} (${holds.n} turns); ${holds.long} holds of 4 ms or more, ${f((100 * holds.longMs) / holds.ms, 0)} % of the time`);
  const cb = (what, b) => `${what} ${b.n} (${f(b.ms, 0)} ms, longest ${f(b.max, 1)})`;
  if (holds) console.log(`  trace: over ${f(holds.ms, 0)} ms, ${cb('timer callbacks', holds.timer)}, ${cb('frame callbacks', holds.raf)}`);
  line('while two background tabs flood:', background);
  console.log(`  ratio shown flood / idle (mean):        ${f(busy.mean / idle.mean, 2)}`);
  console.log(`  ratio background floods / idle (mean):  ${f(background.mean / idle.mean, 2)} (target <= 2.0)`);
  console.log(`  load average now: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} catch (e) {
  if (e !== FLOOD_ONLY) console.log(`not measured: ${String(e.message).split('\n').slice(0, 3).join(' ')}`);
} finally {
  await app.quit();
  home.cleanup();
}
