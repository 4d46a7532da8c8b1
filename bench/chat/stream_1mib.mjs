// The mentor panel's frame times in the real app (the build against the loopback fakes), signed in
// through the gate with a project open:
//   1. a 1 MiB markdown answer streamed in 10-byte "text" events;
//   2. the same answer given at once, in one event, in the same run and window.
// Each: the intervals between animation frames from the send until the answer is in the list
// (median, p95, max, frames over 50 ms) and the time until then. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/chat/stream_1mib.mjs [--kib N] [--per-write N] [--delay MS] [--runs N] [--trace] [--page FILE] [--shot FILE] [--profile FILE]
// --trace: the shared bitmaps the web process allocates for drawn updates (perf); their size is the area painted.
// --page FILE: a script run in the page before the answers, to try a style or a change by hand.
// --shot FILE: a screenshot (PNG) of the window a few seconds into the streamed answer.
// --profile FILE: perf record of the web process (with call graphs) during the streamed answer.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const arg = (name, dflt) => { const i = process.argv.indexOf(name); return i > 0 ? Number(process.argv[i + 1]) : dflt; };
const kib = arg('--kib', 1024);
const perWrite = arg('--per-write', 100); // events per write to the wire: 1000 bytes of text
const delayMs = arg('--delay', 1);
const runs = arg('--runs', 1);
const trace = process.argv.includes('--trace');
const shot = process.argv.includes('--shot') ? process.argv[process.argv.indexOf('--shot') + 1] : '';
const profile = process.argv.includes('--profile') ? process.argv[process.argv.indexOf('--profile') + 1] : '';
const pageScript = process.argv.includes('--page') ? fs.readFileSync(process.argv[process.argv.indexOf('--page') + 1], 'utf8') : '';
process.env.MORIV_BINARY ??= path.join(repo, 'build/src/moriv');
const { fakesBinary, launch, makeHome, call, waitFor } = await import(path.join(repo, 'e2e/lib/app.js'));
const { startKeyring } = await import(path.join(repo, 'e2e/lib/keyring.js'));
const { gitProject, press } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { FAKES_BUILD, startHostedService, startMakerApi, textStream } = await import(path.join(repo, 'e2e/fakes/index.js'));
const { Key } = await import(pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href);

const pct = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * q))] : NaN; };
const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

// Markdown as the mentor writes it: headings, paragraphs, lists and code, to the wanted size.
const UNIT = [
  '## Loops',
  '',
  'A **for** loop repeats its block once per item; `range(n)` gives the numbers below *n*.',
  '',
  '- first, the list',
  '- then, the body',
  '',
  '```python',
  'for i in range(10):',
  '    print(i * i)',
  '```',
  '',
].join('\n');
const answer = UNIT.repeat(Math.ceil((kib * 1024) / UNIT.length)).slice(0, kib * 1024);
const USER = { email: 'bench@example.test', password: 'bench password' };
const PANEL = '[data-testid="mentor-panel"]';
const present = (driver, css) => driver.executeScript('return !!document.querySelector(arguments[0])', css);

async function ask(driver, pid, question, count) {
  await press(driver, `${PANEL} [data-testid="chat-input"]`, 'the chat input');
  await waitFor(() => driver.executeScript(`return document.activeElement?.dataset.testid === 'chat-input'`), 10000, 'focus');
  await driver.actions().sendKeys(question).perform();
  await driver.executeScript(`
    const s = (window.__frames = { on: false, t0: 0, first: 0, t1: 0, times: [], beats: [] });
    // A message posted in a frame's callback is handled after that frame's style, layout and paint:
    // from the frame's start to it is what the frame's drawing took.
    s.drawing = []; const mc = new MessageChannel(); let frameStart = 0;
    mc.port1.onmessage = () => { if (s.on) s.drawing.push(performance.now() - frameStart); };
    const tick = (t) => { if (s.on) { s.times.push(t); frameStart = t; mc.port2.postMessage(0); } if (!s.t1) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    // Timers run between tasks whether or not frames are drawn: their gaps are the main thread's stalls.
    const beat = setInterval(() => { if (s.on) s.beats.push(performance.now()); if (s.t1) clearInterval(beat); }, 10);
    const panel = document.querySelector('${PANEL}');
    const observer = new MutationObserver(() => {
      if (!s.on || s.t1) return;
      if (!s.first && panel.querySelector('[data-streaming="true"]')) s.first = performance.now();
      const list = panel.querySelectorAll('[data-testid="chat-message"]:not([data-streaming])');
      if (list.length >= arguments[0] && !panel.querySelector('[data-testid="chat-stop"]')) { s.t1 = performance.now(); s.on = false; observer.disconnect(); }
    });
    observer.observe(panel, { childList: true, subtree: true });
    const start = (e) => {
      if (e.key === 'Enter' && e.ctrlKey) { s.t0 = performance.now(); s.on = true; document.removeEventListener('keydown', start, true); }
    };
    document.addEventListener('keydown', start, true);`, count);
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  const stop = trace ? startTrace(pid) : null;
  const perf = profile && question.startsWith('streamed')
    ? spawn('perf', ['record', '-q', '-g', '-o', profile, '-p', webProcesses(pid).join(',')], { stdio: 'ignore' })
    : null;
  if (shot && question.startsWith('streamed')) {
    await new Promise((r) => setTimeout(r, 4000));
    fs.writeFileSync(shot, Buffer.from(await driver.takeScreenshot(), 'base64'));
  }
  const r = await waitFor(() => driver.executeScript('const s = window.__frames; return s.t1 ? s : null'), 600000, 'the answer');
  const sizes = stop ? await stop() : null;
  if (perf) {
    perf.kill('SIGINT');
    await new Promise((r) => perf.once('close', r));
  }
  const gaps = r.times.slice(1).map((t, i) => t - r.times[i]);
  const stalls = [r.t0, ...r.beats, r.t1].slice(1).map((t, i, a) => t - (i ? a[i - 1] : r.t0));
  return { sizes, drawing: r.drawing, total: r.t1 - r.t0, first: r.first ? r.first - r.t0 : NaN, gaps, frames: r.times.length, stalls };
}

// The app's web processes (its children of that name).
const webProcesses = (pid) =>
  fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e)).filter((e) => {
    try {
      const stat = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid && stat.includes('(WebKitWebProces');
    } catch {
      return false;
    }
  });

// A drawn update is painted into a fresh shared bitmap of its dirty area's bounds: the sizes the
// web process gives its shared memory are the painted areas (4 bytes a pixel).
function startTrace(pid) {
  const pids = webProcesses(pid);
  if (!pids.length) return null;
  const file = path.join(os.tmpdir(), `chat-bench-${process.pid}.perf`);
  const proc = spawn('perf', ['record', '-q', '-e', 'syscalls:sys_enter_ftruncate', '-o', file, '-p', pids.join(',')], { stdio: 'ignore' });
  return async () => {
    proc.kill('SIGINT');
    await new Promise((r) => proc.once('close', r));
    const out = await new Promise((resolve) => {
      const script = spawn('perf', ['script', '-i', file, '-F', 'trace'], { stdio: ['ignore', 'pipe', 'ignore'] });
      let text = '';
      script.stdout.on('data', (d) => { text += d; });
      script.once('close', () => resolve(text));
    });
    fs.rmSync(file, { force: true });
    return [...out.matchAll(/length: (0x[0-9a-f]+)/g)].map((m) => Number(m[1]));
  };
}
const traced = (sizes) =>
  sizes ? `  painted: ${sizes.length} shared bitmaps, median ${f(pct(sizes, 0.5) / 4 / 1000, 0)} kpx, p95 ${f(pct(sizes, 0.95) / 4 / 1000, 0)} kpx, all ${f(sizes.reduce((a, b) => a + b, 0) / 2 ** 20, 0)} MiB` : '  painted: not traced';

const line = (label, m) =>
  `  ${label}: first text after ${f(m.first / 1000, 2)} s, ${f(m.total / 1000, 2)} s until in the list, ${m.frames} frames; frame interval median ${f(pct(m.gaps, 0.5))} ms, ` +
  `p95 ${f(pct(m.gaps, 0.95))} ms, max ${f(Math.max(...m.gaps))} ms, ${m.gaps.filter((g) => g > 50).length} over 50 ms; ` +
  `longest stall of a 10 ms timer ${f(Math.max(...m.stalls))} ms; a frame's drawing: median ${f(pct(m.drawing, 0.5))} ms, max ${f(Math.max(...m.drawing))} ms`;

console.log(`== machine: ${os.cpus().length} cores, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
const hosted = await startHostedService({ port: FAKES_BUILD.hostedServicePort, users: [USER] });
const maker = await startMakerApi({ port: FAKES_BUILD.makerApiPort });
const home = makeHome();
const keyring = await startKeyring(home);
const dir = gitProject(home.root, 'bench', { 'main.py': 'print(1)\n' });
let app;
try {
  app = await launch(home, {}, [], fakesBinary);
  let { driver } = app;
  await waitFor(async () => (await call(driver, 'plugin:window|get_all_windows')).ok?.length === 1, 60000, 'main');
  await waitFor(() => present(driver, '[data-testid="auth-screen"]'), 30000, 'the sign-in gate');
  await press(driver, '[data-testid="auth-screen"] input[type="email"]');
  await driver.actions().sendKeys(USER.email).perform();
  await press(driver, '[data-testid="auth-screen"] input[type="password"]');
  await driver.actions().sendKeys(USER.password, Key.ENTER).perform();
  await waitFor(() => present(driver, '[data-testid="workspace-area"]'), 30000, 'the workspace');
  for (const [key, value] of [['lastProjectPath', dir], ['previewOpen', 'false'], ['mentorOpen', 'true']]) {
    await call(driver, 'db_set_setting', { key, value });
  }
  await app.quit();
  app = await launch(home, {}, [], fakesBinary);
  driver = app.driver;
  await waitFor(async () => (await call(driver, 'plugin:window|get_all_windows')).ok?.length === 1, 60000, 'main');
  await waitFor(() => driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]') && !!document.querySelector('${PANEL}')`), 60000, 'the mentor panel');
  await driver.manage().setTimeouts({ script: 600000 });

  // The page's own frame rate with nothing happening, the floor of every figure below.
  const idleFrames = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const times = [];
    const tick = (t) => { times.push(t); if (times.length < 61) requestAnimationFrame(tick); else done({ state: document.visibilityState, gaps: times.slice(1).map((x, i) => x - times[i]) }); };
    requestAnimationFrame(tick);`);
  console.log(`  idle page (${idleFrames.state}): frame interval median ${f(pct(idleFrames.gaps, 0.5))} ms, p95 ${f(pct(idleFrames.gaps, 0.95))} ms`);
  if (pageScript) await driver.executeScript(pageScript);
  const events = Math.ceil(answer.length / 10);
  console.log(`\n== a ${kib} KiB markdown answer in the mentor panel (${runs} run${runs > 1 ? 's' : ''} each)`);
  console.log(`  streamed: ${events} events of 10 bytes, ${perWrite} per write, ${delayMs} ms between writes`);
  let count = 0;
  const streamed = [];
  const once = [];
  for (let run = 0; run < runs; run++) {
    maker.script('chat', { sse: textStream(answer, { piece: 10, perWrite }), chunkDelayMs: delayMs });
    count += 2;
    streamed.push(await ask(driver, app.pid, `streamed ${run}`, count));
    maker.script('chat', { sse: textStream(answer, { piece: answer.length }) });
    count += 2;
    once.push(await ask(driver, app.pid, `at once ${run}`, count));
  }
  const merge = (ms) => ({ drawing: ms.flatMap((m) => m.drawing), total: pct(ms.map((m) => m.total), 0.5), first: pct(ms.map((m) => m.first), 0.5), frames: Math.round(pct(ms.map((m) => m.frames), 0.5)), gaps: ms.flatMap((m) => m.gaps), stalls: ms.flatMap((m) => m.stalls) });
  const a = merge(streamed);
  const b = merge(once);
  console.log(line('streamed in 10-byte events', a));
  if (trace) console.log(traced(streamed[0].sizes));
  console.log(line('whole answer at once      ', b));
  if (trace) console.log(traced(once[0].sizes));
  console.log(`  ratio streamed / at once: frame interval p95 ${f(pct(a.gaps, 0.95) / pct(b.gaps, 0.95), 2)}, median ${f(pct(a.gaps, 0.5) / pct(b.gaps, 0.5), 2)}, max ${f(Math.max(...a.gaps) / Math.max(...b.gaps), 2)}`);
  if (pageScript) console.log(`  page script's report: ${JSON.stringify(await driver.executeScript('return window.__pageReport ?? null'))}`);
  console.log(`  load average now: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} catch (e) {
  console.log(`not measured: ${String(e.message).split('\n').slice(0, 3).join(' ')}`);
} finally {
  await app?.quit();
  await keyring.stop();
  home.cleanup();
  await maker.close();
  await hosted.close();
}
