// The AI assistants in the app's terminal against Debian's xterm on the same display, in one run:
//   1. from starting each assistant (its entry in the "New terminal" menu; xterm's start) to its
//      first screen drawn (the last text of that screen on screen: the app's drawn rows; xterm's
//      own screen, dumped by its print-immediate action every 25 ms);
//   2. the same 16 MiB of output (`cat`, 80-byte lines) from Enter to the marker after it drawn.
// Each assistant starts on a fresh home each time (offline: its first screen is local), in a
// folder named as in the e2e test (a wide emoji in it). xterm gets the tab's columns, rows and
// font size. Figures only; never fails. Needs e2e/assistants installed (scripts/build.sh
// --with-e2e) and xterm (scripts/install-deps.sh).
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/terminal/assistants.mjs [--rounds N] [--mib N]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const arg = (name, dflt) => { const i = process.argv.indexOf(name); return i > 0 ? Number(process.argv[i + 1]) : dflt; };
const rounds = arg('--rounds', 3);
const mib = arg('--mib', 16);
process.env.MORIV_BINARY ??= path.join(repo, 'build/src/moriv');
const { launch, call, waitFor } = await import(path.join(repo, 'e2e/lib/app.js'));
const { ASSISTANTS, assistantHome, assistantsBin, assistantsInstalled } = await import(path.join(repo, 'e2e/lib/assistants.js'));
const { gitProject, press } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { By, Key } = await import(pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href);

const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');
const median = (xs) => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? (s[Math.floor((s.length - 1) / 2)] + s[Math.floor(s.length / 2)]) / 2 : NaN; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!assistantsInstalled()) { console.log(`not measured: the assistants are not installed in ${assistantsBin}`); process.exit(0); }
try { execFileSync('xterm', ['-version'], { stdio: 'ignore' }); } catch { console.log('not measured: xterm is not installed (scripts/install-deps.sh)'); process.exit(0); }

const LINE = Array.from({ length: 79 }, (_, i) => String.fromCharCode(33 + ((i * 7) % 94))).join('');
const lines = Math.floor((mib << 20) / (LINE.length + 1));
const DONE = /^flood-done-42/m;

const home = assistantHome({ appPath: true });
const dir = gitProject(home.root, 'hello-🤖', { 'README.md': 'hello\n' });
const dataFile = path.join(home.root, 'flood.txt');
fs.writeFileSync(dataFile, (LINE + '\n').repeat(lines));
const stateOf = (root) => ['.claude', '.claude.json', '.gemini', '.codex'].map((p) => path.join(root, p));
const freshState = (root) => { for (const p of stateOf(root)) fs.rmSync(p, { recursive: true, force: true }); };

// ---- the app ----
const SHOWN = '[data-testid="xterm-panel"][aria-hidden="false"]';
// In the page: from a trigger (a click on the menu entry named `name`, or Enter) to `pattern` in
// the shown emulator's drawn rows, watched on every change of those rows.
const WATCH = `
  const [trigger, name, source, flags] = arguments;
  const pattern = new RegExp(source, flags);
  window.__watch?.stop?.();
  const w = window.__watch = { t0: 0, t1: 0 };
  const onEvent = (e) => {
    if (w.t0) return;
    if (trigger === 'click' ? e.type === 'click' && e.target.closest?.('[data-testid="new-terminal-menu"] button')?.textContent.trim() === name
      : e.type === 'keydown' && e.key === 'Enter') w.t0 = performance.now();
  };
  document.addEventListener(trigger === 'click' ? 'click' : 'keydown', onEvent, true);
  const check = () => {
    if (!w.t0 || w.t1) return;
    const rows = document.querySelector('${SHOWN} .xterm-rows');
    if (rows && pattern.test(Array.from(rows.children).map((r) => r.textContent).join('\\n'))) w.t1 = performance.now();
  };
  const observer = new MutationObserver(check);
  observer.observe(document.querySelector('[data-testid="terminal-area"]'), { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['aria-hidden'] });
  w.stop = () => { observer.disconnect(); document.removeEventListener(trigger === 'click' ? 'click' : 'keydown', onEvent, true); };`;
const watched = (driver, deadline, what) =>
  waitFor(() => driver.executeScript('const w = window.__watch; return w.t1 ? w.t1 - w.t0 : 0'), deadline, what);

async function closeShownTab(driver) {
  const row = await driver.findElement(By.css('[data-testid="terminal-row"][aria-selected="true"]'));
  await driver.actions().move({ origin: row }).perform();
  await row.findElement(By.css('[aria-label="close tab"]')).click();
}

async function appFirstScreen(driver, a) {
  freshState(home.root);
  const count = await driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length`);
  await driver.executeScript(WATCH, 'click', a.name, a.firstScreen.source, a.firstScreen.flags);
  await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
  await press(driver, { xpath: `//*[@data-testid="new-terminal-menu"]//button[normalize-space(.)="${a.name}"]` }, a.name);
  const ms = await watched(driver, 60000, `${a.name}'s first screen`);
  await waitFor(async () => (await driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length`)) === count + 1, 10000, 'the tab');
  await closeShownTab(driver);
  await waitFor(async () => (await driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length`)) === count, 10000, 'the tab closed');
  return ms;
}

async function appFlood(driver) {
  const screen = await driver.findElement(By.css(`${SHOWN} .xterm-screen`));
  await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
  await driver.actions().sendKeys('clear' + Key.ENTER).perform();
  await waitFor(() => driver.executeScript(`return !/flood-done-42/.test(document.querySelector('${SHOWN} .xterm-rows').textContent)`), 20000, 'the screen cleared');
  await sleep(300);
  await driver.executeScript(WATCH, 'enter', '', DONE.source, DONE.flags);
  await driver.actions().sendKeys(`cat '${dataFile}'; echo flood-done-$((6*7))` + Key.ENTER).perform();
  return watched(driver, 600000, 'the flood drawn');
}

// ---- xterm ----
// xterm writes its screen's text to a file on its print-immediate action, bound to a key here.
function startXterm(size, command, env) {
  const dumps = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-xterm-'));
  const t0 = performance.now();
  const child = spawn('xterm', [
    '-geometry', `${size.cols}x${size.rows}`, '-fa', 'DejaVu Sans Mono', '-fs', String(size.fontSize), '-hold',
    '-xrm', `XTerm*printFileImmediate: ${dumps}/screen`, '-xrm', 'XTerm*printAttributes: 0',
    '-xrm', 'XTerm.vt100.translations: #override Ctrl<Key>F12: print-immediate()',
    '-e', ...command,
  ], { cwd: dir, env, stdio: 'ignore' });
  let win = null;
  return {
    t0,
    // The screen's text now, or null (no window yet).
    async screen() {
      if (!win) {
        try { win = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid)], { encoding: 'utf8' }).trim().split('\n')[0] || null; } catch { return null; }
        if (!win) return null;
      }
      for (const file of fs.readdirSync(dumps)) fs.rmSync(path.join(dumps, file), { force: true });
      try { execFileSync('xdotool', ['windowfocus', '--sync', win, 'key', 'ctrl+F12'], { stdio: 'ignore' }); } catch { return null; }
      const end = performance.now() + 2000;
      while (performance.now() < end) {
        const file = fs.readdirSync(dumps)[0];
        if (file) {
          await sleep(2);
          return fs.readFileSync(path.join(dumps, file), 'utf8');
        }
        await sleep(2);
      }
      return null;
    },
    // Polls the screen until `pattern` shows; answers the time of the dump that showed it.
    async until(pattern, deadlineMs) {
      const end = performance.now() + deadlineMs;
      while (performance.now() < end) {
        const at = performance.now();
        const text = await this.screen();
        if (text !== null && pattern.test(text)) return at;
        await sleep(25);
      }
      return NaN;
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => { if (child.exitCode !== null) r(); else { child.once('exit', r); setTimeout(r, 3000); } });
      fs.rmSync(dumps, { recursive: true, force: true });
    },
  };
}

async function xtermFirstScreen(size, a) {
  const xhome = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-xterm-home-'));
  const env = { ...process.env, ...home.env, HOME: xhome, XDG_CONFIG_HOME: path.join(xhome, 'config'), XDG_DATA_HOME: path.join(xhome, 'data'), XDG_CACHE_HOME: path.join(xhome, 'cache'), TERM: 'xterm-256color', COLORTERM: 'truecolor' };
  const x = startXterm(size, [path.join(assistantsBin, a.bin)], env);
  try {
    const at = await x.until(a.firstScreen, 60000);
    if (Number.isNaN(at)) console.log(`  xterm ${a.bin}: its first screen did not show in 60 s; last screen:\n${await x.screen()}`);
    return at - x.t0;
  } finally {
    await x.stop();
    fs.rmSync(xhome, { recursive: true, force: true });
  }
}

async function xtermFlood(size) {
  const stamp = path.join(home.root, 'xterm-flood-start');
  fs.rmSync(stamp, { force: true });
  const catDone = `${stamp}-cat`;
  fs.rmSync(catDone, { force: true });
  const script = `printf 'ready\\n'; read go; date +%s%3N > '${stamp}'; cat '${dataFile}'; date +%s%3N > '${catDone}'; echo flood-done-$((6*7)); exec sleep 600`;
  const x = startXterm(size, ['bash', '-c', script], { ...process.env, ...home.env, TERM: 'xterm-256color' });
  try {
    if (Number.isNaN(await x.until(/^ready/m, 20000))) return NaN;
    // Enter typed into xterm, as in the app; the time runs from the shell's own clock before cat.
    execFileSync('xdotool', ['key', 'Return']);
    const end = Date.now() + 600000;
    while (!fs.existsSync(stamp) || fs.readFileSync(stamp, 'utf8').trim() === '') { if (Date.now() > end) return NaN; await sleep(5); }
    const started = Number(fs.readFileSync(stamp, 'utf8').trim());
    // Its screen is read only once cat is through, so the reads do not slow the flood.
    while (!fs.existsSync(catDone) || fs.readFileSync(catDone, 'utf8').trim() === '') { if (Date.now() > end) return NaN; await sleep(5); }
    const seen = await x.until(DONE, 600000);
    if (Number.isNaN(seen)) return NaN;
    return Date.now() - (performance.now() - seen) - started;
  } finally {
    await x.stop();
  }
}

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
  await waitFor(() => driver.executeScript(`return /[$#] ?$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trimEnd() ?? '')`), 30000, 'a prompt');
  await driver.manage().setTimeouts({ script: 30000 });
  // The tab's grid and font, for xterm.
  const fontSize = await driver.executeScript(`return parseFloat(getComputedStyle(document.querySelector('${SHOWN} .xterm-rows')).fontSize)`);
  const screen = await driver.findElement(By.css(`${SHOWN} .xterm-screen`));
  await driver.actions().move({ origin: screen, x: 5, y: 5 }).click().perform();
  await driver.actions().sendKeys(`echo "cols=$(tput cols) rows=$(tput lines)"` + Key.ENTER).perform();
  const grid = await waitFor(() => driver.executeScript(`return /cols=(\\d+) rows=(\\d+)/.exec(document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '')?.slice(1).map(Number) ?? null`), 10000, 'the grid');
  const geometry = { cols: grid[0], rows: grid[1], fontSize: Math.round(fontSize) };
  console.log(`== grid ${geometry.cols} x ${geometry.rows}, font ${geometry.fontSize} px (xterm: DejaVu Sans Mono at the same size)`);

  const first = Object.fromEntries(ASSISTANTS.map((a) => [a.bin, { app: [], xterm: [] }]));
  const flood = { app: [], xterm: [] };
  for (let round = 1; round <= rounds; round++) {
    for (const a of ASSISTANTS) {
      let ms = NaN;
      try { ms = await appFirstScreen(driver, a); } catch (e) { console.log(`  app ${a.bin}: not measured (${String(e.message).split('\n')[0]})`); }
      first[a.bin].app.push(ms);
      const xs = await xtermFirstScreen(geometry, a).catch((e) => { console.log(`  xterm ${a.bin}: not measured (${String(e.message).split('\n')[0]})`); return NaN; });
      first[a.bin].xterm.push(xs);
      console.log(`  round ${round}, ${a.name} first screen: app ${f(ms, 0)} ms, xterm ${f(xs, 0)} ms`);
    }
    let ms = NaN;
    try { ms = await appFlood(driver); } catch (e) { console.log(`  app flood: not measured (${String(e.message).split('\n')[0]})`); }
    flood.app.push(ms);
    const xs = await xtermFlood(geometry).catch(() => NaN);
    flood.xterm.push(xs);
    console.log(`  round ${round}, ${mib} MiB: app ${f(ms / 1000)} s, xterm ${f(xs / 1000)} s`);
  }

  console.log(`\n== 1. from starting each assistant to its first screen drawn (median of ${rounds}; ratio app / xterm, above 1 is slower)`);
  for (const a of ASSISTANTS) {
    const m = first[a.bin];
    console.log(`  ${a.name.padEnd(12)} app ${f(median(m.app), 0).padStart(5)} ms, xterm ${f(median(m.xterm), 0).padStart(5)} ms, ratio ${f(median(m.app) / median(m.xterm))}  (app ${m.app.map((x) => f(x, 0)).join(', ')}; xterm ${m.xterm.map((x) => f(x, 0)).join(', ')})`);
  }
  console.log(`\n== 2. ${mib} MiB (${lines} lines of 80 bytes) from Enter to the marker after it drawn (median of ${rounds})`);
  console.log(`  app ${f(median(flood.app) / 1000)} s (${f(mib / (median(flood.app) / 1000), 1)} MiB/s), xterm ${f(median(flood.xterm) / 1000)} s (${f(mib / (median(flood.xterm) / 1000), 1)} MiB/s), ratio of times app / xterm ${f(median(flood.app) / median(flood.xterm))}`);
  console.log(`  app ${flood.app.map((x) => f(x / 1000)).join(', ')} s; xterm ${flood.xterm.map((x) => f(x / 1000)).join(', ')} s`);
  console.log(`  load average now: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} catch (e) {
  console.log(`not measured: ${String(e.message).split('\n').slice(0, 3).join(' ')}`);
} finally {
  await app.quit();
  home.cleanup();
}
