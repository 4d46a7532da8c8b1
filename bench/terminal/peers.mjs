// The app's shown terminal against Debian's alacritty, kitty and xterm on the same X display, in
// one run, rounds interleaved (each round starts every terminal once, in a turning order), all
// timed by the same X-level probe (bench_x_probe: the root window read through MIT-SHM, keys sent
// through XTest), each terminal alone on the display with the app's grid and font size:
//   1. output: the same 64 MiB file of 80-column lines with colour changes (made once, the same
//      bytes every run) cat'ed, from the command's Enter to the end marker after it drawn (a
//      40-cell band of the terminal's own red background, its colour learnt from the terminal);
//   2. typing: a key (x, then BackSpace) to the first changed pixel of the cursor's cells, in the
//      shell and in `vim` in insert mode; the cells are found from one key's echo, the cursor's
//      own blink is watched first, and a blinking cursor is typed into just after a blink edge
//      (kitty's and alacritty's blink are turned off, xterm's is off by default);
//   3. CPU (all cores, % of one) of the focused terminal over --cpu-seconds: idle, and printing
//      a line a second; summed over the terminal's processes without its shell (the app: the app
//      with its WebKit processes), against bench_bare_view's bare WebKitGTK window idle; the X
//      server's CPU beside it.
// --before BINARY times a second build of the app in the same rounds. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/terminal/peers.mjs \
//     [--app BINARY] [--before BINARY] [--rounds N] [--mib N] [--keys N] [--cpu-seconds S] \
//     [--only output,typing,cpu] [--terminals app,before,alacritty,kitty,xterm,bare] [--grid COLSxROWSxPX] \
//     [--threads]   (the CPU per process and thread name, the X server's as Xvfb/...)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const argOf = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const appBinary = path.resolve(argOf('--app', process.env.MORIV_BINARY ?? path.join(repo, 'build/src/moriv')));
const beforeBinary = argOf('--before', null) && path.resolve(argOf('--before'));
const rounds = Number(argOf('--rounds', 1));
const mib = Number(argOf('--mib', 64));
const keyCount = Number(argOf('--keys', 30));
const cpuSeconds = Number(argOf('--cpu-seconds', 30));
const outputTimeout = Number(argOf('--output-timeout', 600)) * 1000;
const only = new Set(argOf('--only', 'output,typing,cpu').split(','));
const showThreads = process.argv.includes('--threads');
const wanted = new Set(argOf('--terminals', 'app,before,alacritty,kitty,xterm,bare').split(','));
const buildDir = path.dirname(path.dirname(appBinary));
// The probe and the bare window from the app's build folder, else from this tree's build/.
const built = (rel) => [buildDir, path.join(repo, 'build')].map((d) => path.join(d, rel)).find((p) => fs.existsSync(p)) ?? path.join(buildDir, rel);
const probe = process.env.MORIV_X_PROBE ?? built('bench/terminal/bench_x_probe');
const bareView = process.env.MORIV_BARE_VIEW ?? built('bench/bench_bare_view');
process.env.MORIV_BINARY = appBinary;

const { launch, waitFor, makeHome } = await import(path.join(repo, 'e2e/lib/app.js'));
const { waitForMainShown, storeSettings } = await import(path.join(repo, 'e2e/lib/page.js'));
const { gitProject, focusAppWindow, xdotool } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { focusShownTerminal } = await import(path.join(repo, 'e2e/lib/terminal.js'));
const { mainWindow } = await import(path.join(repo, 'e2e/lib/preview.js'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');
const quantile = (xs, q) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const at = (s.length - 1) * q;
  return s[Math.floor(at)] + (s[Math.ceil(at)] - s[Math.floor(at)]) * (at - Math.floor(at));
};
const median = (xs) => quantile(xs, 0.5);

if (!fs.existsSync(probe)) {
  console.log(`not measured: ${probe} is missing (cmake -S backend -B build -DMORIV_BUILD_BENCH=ON && ninja -C build bench_x_probe bench_bare_view)`);
  process.exit(0);
}
const probeRun = (mode, rect, extra = [], timeoutMs = 60000) => {
  const out = execFileSync(probe, [mode, '--rect', `${rect.x},${rect.y},${rect.w},${rect.h}`, ...extra], { encoding: 'utf8', timeout: timeoutMs });
  return out
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => Object.fromEntries(line.split(' ').map((kv) => kv.split('='))));
};

// ---- the output: 80-column lines, each in six colour runs (foreground only: the end marker is
// the only long run of one background colour), the same pseudo-random bytes every time ----
const dataFile = path.join(os.tmpdir(), `moriv-peers-${mib}mib.txt`);
function makeData() {
  const size = mib << 20;
  if (fs.existsSync(dataFile) && fs.statSync(dataFile).size === size) return;
  const chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;!?()[]{}<>/*+#@&%$';
  const colours = ['31', '32', '33', '34', '35', '36', '37', '1;31', '1;32', '1;34', '90', '93', '95', '96'];
  let seed = 42;
  const next = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const parts = [];
  let total = 0;
  while (total < size) {
    let line = '';
    let col = 0;
    for (let run = 0; run < 6; run++) {
      const len = run === 5 ? 79 - col : 8 + next(8);
      line += `\x1b[${colours[next(colours.length)]}m`;
      for (let i = 0; i < len; i++) line += chars[next(chars.length)];
      col += len;
    }
    line += '\x1b[0m\n';
    // The last line fills the size exactly, without colours (a cut escape would eat the marker's).
    if (total + line.length > size) line = `${'x'.repeat(Math.max(0, size - total - 1))}\n`;
    parts.push(line);
    total += line.length;
  }
  fs.writeFileSync(`${dataFile}.tmp`, parts.join(''));
  fs.renameSync(`${dataFile}.tmp`, dataFile);
}
const MARKER = `printf '\\033[41m%40s\\033[0m\\n' ''`;

// ---- CPU from /proc: every thread's run time (schedstat, ns), sampled each second so threads that
// end meanwhile still count; the shell and what runs under it are left out ----
const SHELLS = new Set(['bash', 'sh', 'dash', 'zsh']);
const readProc = (p) => {
  try {
    return fs.readFileSync(p, 'utf8');
  } catch {
    return null;
  }
};
function processes() {
  const rows = [];
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    const stat = readProc(`/proc/${e}/stat`);
    if (!stat) continue;
    rows.push({ pid: Number(e), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
  }
  return rows;
}
function treeWithoutShell(root) {
  const rows = processes();
  const keep = [root];
  for (let i = 0; i < keep.length; i++)
    for (const r of rows) if (r.ppid === keep[i] && !SHELLS.has(r.comm) && !keep.includes(r.pid)) keep.push(r.pid);
  return keep.map((pid) => rows.find((r) => r.pid === pid)).filter(Boolean);
}
const xServer = () => {
  const display = (process.env.DISPLAY ?? '').replace(/\..*$/, '');
  return processes().find((r) => r.comm === 'Xvfb' && (readProc(`/proc/${r.pid}/cmdline`) ?? '').split('\0').includes(display))?.pid ?? null;
};
// Each thread's name as "process/thread" (worker pools share one name), for --threads.
const threadNames = new Map();
function threadTimes(pids) {
  const out = new Map();
  for (const pid of pids)
    for (const t of fs.readdirSync(`/proc/${pid}/task`, { throwIfNoEntry: false }) ?? []) {
      const s = readProc(`/proc/${pid}/task/${t}/schedstat`);
      if (!s) continue;
      out.set(`${pid}/${t}`, Number(s.split(' ')[0]));
      if (showThreads && !threadNames.has(`${pid}/${t}`)) {
        const comm = (readProc(`/proc/${pid}/comm`) ?? '?').trim();
        threadNames.set(`${pid}/${t}`, `${comm}/${t === String(pid) ? 'main' : (readProc(`/proc/${pid}/task/${t}/comm`) ?? '?').trim()}`);
      }
    }
  return out;
}
// CPU % of one core of `rootPid`'s tree (without the shell) and of the X server over `seconds`.
async function cpuOver(rootPid, seconds) {
  const x = xServer();
  const pids = () => treeWithoutShell(rootPid).map((r) => r.pid);
  const names = treeWithoutShell(rootPid).map((r) => r.comm);
  const first = threadTimes(pids());
  const firstX = x ? threadTimes([x]) : new Map();
  const last = new Map(first);
  const lastX = new Map(firstX);
  const t0 = performance.now();
  while (performance.now() - t0 < seconds * 1000) {
    await sleep(Math.min(1000, seconds * 1000 - (performance.now() - t0)));
    for (const [k, v] of threadTimes(pids())) last.set(k, v);
    if (x) for (const [k, v] of threadTimes([x])) lastX.set(k, v);
  }
  const wall = (performance.now() - t0) / 1000;
  const used = (a, b) => [...b].reduce((sum, [k, v]) => sum + v - (a.get(k) ?? 0), 0) / 1e9;
  // The same per thread name, largest first: where the time went.
  const byThread = new Map();
  for (const [k, v] of [...last, ...[...lastX].map(([k2, v2]) => [`x:${k2}`, v2])]) {
    const ns = v - ((k.startsWith('x:') ? firstX.get(k.slice(2)) : first.get(k)) ?? 0);
    if (ns <= 0) continue;
    const name = threadNames.get(k.replace(/^x:/, '')) ?? k;
    byThread.set(name, (byThread.get(name) ?? 0) + ns);
  }
  const threads = [...byThread].map(([n, ns]) => [n, (100 * ns) / 1e9 / wall]).sort((a, b) => b[1] - a[1]);
  return { pct: (100 * used(first, last)) / wall, xPct: x ? (100 * used(firstX, lastX)) / wall : NaN, names, threads };
}

// ---- the terminals ----
// The app's columns, rows and font size, given to the peers; --grid COLSxROWSxPX without the app.
let grid = argOf('--grid', null) && Object.fromEntries(argOf('--grid').split('x').map(Number).map((v, i) => [['cols', 'rows', 'px'][i], v]));
const projectHome = makeHome();
const project = gitProject(projectHome.root, 'peers', { 'README.md': 'peers\n' });
const emptyConfig = path.join(projectHome.root, 'empty.yml');
fs.writeFileSync(emptyConfig, '');
const appHomes = new Map();

function appTerminal(name, binary) {
  return {
    name,
    async start() {
      let home = appHomes.get(name);
      if (!home) {
        home = makeHome();
        appHomes.set(name, home);
        const first = await launch(home, {}, [], { binary });
        try {
          await waitForMainShown(first.driver);
          await storeSettings(first.driver, [
            ['lastProjectPath', project],
            ['previewOpen', 'false'],
          ]);
        } finally {
          await first.quit();
        }
      }
      const app = await launch(home, {}, [], { binary });
      const { driver } = app;
      await waitForMainShown(driver);
      await waitFor(
        () =>
          driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]')
            && /[$#] ?$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trimEnd() ?? '')`),
        60000,
        'the shell prompt',
      );
      await focusShownTerminal(driver);
      focusAppWindow();
      if (!grid) {
        xdotool('type', '--delay', '10', 'echo "cols=$(tput cols) rows=$(tput lines)"');
        xdotool('key', 'Return');
        const [cols, rows] = await waitFor(
          () => driver.executeScript(`return /cols=(\\d+) rows=(\\d+)/.exec(document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '')?.slice(1).map(Number) ?? null`),
          10000,
          'the grid',
        );
        const px = await driver.executeScript(`return parseFloat(getComputedStyle(document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-rows')).fontSize)`);
        grid = { cols, rows, px };
      }
      // A window that goes between the search and its geometry (the splash) fails the read: again.
      const win = await waitFor(() => {
        try {
          return mainWindow();
        } catch {
          return null;
        }
      }, 10000, "the app's window");
      const box = await driver.executeScript(`
        const r = document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen').getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height, iw: innerWidth, ih: innerHeight, s: devicePixelRatio };`);
      const left = win.x + (win.width - box.iw * box.s);
      const top = win.y + (win.height - box.ih * box.s);
      const rect = { x: Math.round(left + box.x * box.s), y: Math.round(top + box.y * box.s), w: Math.floor(box.w * box.s), h: Math.floor(box.h * box.s) };
      return {
        rect,
        pid: app.pid,
        focus: async () => {
          focusAppWindow();
          await focusShownTerminal(driver);
        },
        stop: () => app.quit(),
      };
    },
  };
}

function peer(name, command) {
  return {
    name,
    async start() {
      const pt = String(Math.round(grid.px * 0.75 * 2) / 2);
      const child = spawn(command[0], command.slice(1).map((a) => a.replace('{cols}', grid.cols).replace('{rows}', grid.rows).replace('{pt}', pt)), {
        cwd: project,
        env: { ...process.env, ...projectHome.env },
        stdio: 'ignore',
      });
      let win = null;
      await waitFor(
        () => {
          try {
            win = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid)], { encoding: 'utf8' }).trim().split('\n').pop() || null;
          } catch {
            win = null;
          }
          return win;
        },
        20000,
        `${name}'s window`,
      );
      const geo = Object.fromEntries(xdotool('getwindowgeometry', '--shell', win).split('\n').map((l) => l.split('=')));
      const rect = { x: Number(geo.X), y: Number(geo.Y), w: Number(geo.WIDTH), h: Number(geo.HEIGHT) };
      const focus = async () => xdotool('windowfocus', '--sync', win);
      await focus();
      await sleep(1500); // the shell's prompt
      return {
        rect,
        pid: child.pid,
        focus,
        stop: async () => {
          child.kill('SIGTERM');
          await new Promise((r) => {
            if (child.exitCode !== null) r();
            else child.once('exit', r);
            setTimeout(r, 5000);
          });
        },
      };
    },
  };
}

const peers = [
  peer('alacritty', ['alacritty', '--config-file', emptyConfig, '-o', 'window.dimensions.columns={cols}', '-o', 'window.dimensions.lines={rows}',
    '-o', 'font.size={pt}', '-o', 'font.normal.family="DejaVu Sans Mono"', '-o', 'cursor.blinking=Never', '-e', 'bash']),
  peer('kitty', ['kitty', '--config', 'NONE', '-o', 'font_family=DejaVu Sans Mono', '-o', 'font_size={pt}', '-o', 'cursor_blink_interval=0',
    '-o', 'initial_window_width={cols}c', '-o', 'initial_window_height={rows}c', '-o', 'remember_window_size=no', '-o', 'update_check_interval=0', 'bash']),
  peer('xterm', ['xterm', '-geometry', '{cols}x{rows}', '-fa', 'DejaVu Sans Mono', '-fs', '{pt}', '+bc', '-e', 'bash']),
];
const terminals = [
  appTerminal('app', appBinary),
  ...(beforeBinary ? [appTerminal('before', beforeBinary)] : []),
  ...peers,
].filter((t) => wanted.has(t.name));

// --shots DIR: the screen after each terminal's end marker, to look at what was timed.
const shots = argOf('--shots', null);
function shot(name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  const script = "import sys, gi\ngi.require_version('Gdk', '3.0')\nfrom gi.repository import Gdk\nr = Gdk.get_default_root_window()\nGdk.pixbuf_get_from_window(r, 0, 0, r.get_width(), r.get_height()).savev(sys.argv[1], 'png', [], [])";
  try {
    execFileSync('/usr/bin/python3', ['-c', script, path.join(shots, `${name}.png`)], { timeout: 30000 });
  } catch (e) {
    console.log(`  no screenshot: ${String(e.message).split('\n')[0]}`);
  }
}

const type = (text) => xdotool('type', '--delay', '12', text);
const key = (...k) => xdotool('key', ...k);

async function output(t) {
  type('clear');
  key('Return');
  await sleep(800);
  type(MARKER);
  await sleep(400);
  const [learnt] = probeRun('learn', t.rect, ['--timeout', '5000']);
  shot(`${t.name}-marker`);
  if (!learnt?.color || Number(learnt.run) < 150) return { error: `no marker seen (${JSON.stringify(learnt)})` };
  type('clear');
  key('Return');
  await sleep(800);
  type(`cat ${dataFile}; ${MARKER}`);
  await sleep(500);
  const [r] = probeRun('run', t.rect, ['--color', learnt.color, '--min-run', '150', '--interval', '25', '--timeout', String(outputTimeout)], outputTimeout + 60000);
  shot(`${t.name}-output`);
  await sleep(500);
  type('clear');
  key('Return');
  await sleep(500);
  return r?.ms ? { ms: Number(r.ms), color: learnt.color } : { error: JSON.stringify(r) };
}

// Keys into what has the keyboard: the cursor's cells from one echo, its blink, then the keys.
async function keys(t) {
  const [box] = probeRun('bbox', t.rect, ['--key', 'x', '--ms', '800']);
  key('BackSpace');
  await sleep(400);
  if (!box?.w) return { error: 'no echo seen' };
  const pad = 4;
  const x = Math.max(t.rect.x, Number(box.x) - pad);
  const y = Math.max(t.rect.y, Number(box.y) - pad);
  const rect = { x, y, w: Math.min(t.rect.x + t.rect.w, Number(box.x) + Number(box.w) + pad) - x, h: Math.min(t.rect.y + t.rect.h, Number(box.y) + Number(box.h) + pad) - y };
  const [blink] = probeRun('blink', rect, ['--ms', '3000']);
  const edges = (blink?.changes_ms ?? '').split(',').filter(Boolean).map(Number);
  const period = edges.length >= 3 ? median(edges.slice(1).map((e, i) => e - edges[i])) : NaN;
  const lines = probeRun('keys', rect, ['--keys', 'x,BackSpace', '--count', String(keyCount), '--gap', '120', '--timeout', '2000', ...(Number.isFinite(period) ? ['--sync-blink'] : [])], 300000);
  const all = lines.filter((l) => l.ms).map((l) => Number(l.ms));
  // With a blinking cursor, an echo later than most of a phase may be the next blink edge.
  const limit = Number.isFinite(period) ? period - 80 : Infinity;
  const ms = all.filter((v) => v < limit);
  return { ms, dropped: all.length - ms.length, missed: lines.length - all.length, period };
}

async function typing(t) {
  const shell = await keys(t);
  type("vim -u NONE -N -i NONE -n -c 'set bs=2' -c startinsert");
  key('Return');
  await sleep(2000);
  const vim = await keys(t);
  key('Escape');
  type(':q!');
  key('Return');
  await sleep(800);
  return { shell, vim };
}

async function cpu(t) {
  await t.focus();
  await sleep(3000);
  const idle = await cpuOver(t.pid, cpuSeconds);
  type('while :; do date; sleep 1; done');
  key('Return');
  await sleep(2000);
  const line = await cpuOver(t.pid, cpuSeconds);
  key('ctrl+c');
  await sleep(300);
  type('clear');
  key('Return');
  return { idle, line };
}

async function bareCpu() {
  const home = makeHome();
  const child = spawn(bareView, ['--title', 'Bare'], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
  try {
    const win = await waitFor(() => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Bare$'], { encoding: 'utf8' }).trim().split('\n').pop() || null;
      } catch {
        return null;
      }
    }, 30000, 'the bare window');
    xdotool('windowfocus', '--sync', win);
    await sleep(3000);
    return await cpuOver(child.pid, cpuSeconds);
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => {
      if (child.exitCode !== null) r();
      else child.once('exit', r);
      setTimeout(r, 5000);
    });
    home.cleanup();
  }
}

// The threads that used at least 0.01 % of a core, as "process/thread %".
const threadList = (threads) =>
  threads
    .filter(([, pct]) => pct >= 0.01)
    .map(([n, pct]) => `${n} ${f(pct, 2)}`)
    .join(', ');

// ---- the run ----
console.log(`== machine: ${os.cpus().length} cores, load average ${load()}; app ${appBinary}${beforeBinary ? `, before ${beforeBinary}` : ''}`);
if (only.has('output')) makeData();
const results = Object.fromEntries([...terminals.map((t) => t.name), 'bare'].map((n) => [n, { output: [], shell: [], vim: [], idle: [], line: [], xIdle: [], xLine: [], notes: new Set() }]));
// The app goes first in the first round: the peers take its grid.
for (let round = 0; round < rounds; round++) {
  const order = terminals.map((_, i) => terminals[(i + round) % terminals.length]);
  if (round === 0 && !grid) order.sort((a, b) => (a.name === 'app' || a.name === 'before' ? -1 : 0) - (b.name === 'app' || b.name === 'before' ? -1 : 0));
  for (const t of order) {
    const r = results[t.name];
    let s = null;
    try {
      if (!grid && !t.name.match(/^(app|before)$/)) throw new Error('no grid from the app yet');
      s = await t.start();
      if (round === 0) r.notes.add(`screen ${s.rect.w}x${s.rect.h} px at ${s.rect.x},${s.rect.y}`);
      if (only.has('output')) {
        await s.focus();
        const o = await output({ ...s, name: t.name });
        if (o.error) r.notes.add(`output: ${o.error}`);
        r.output.push(o.ms ?? NaN);
        console.log(`  round ${round + 1} ${t.name}: ${mib} MiB in ${f((o.ms ?? NaN) / 1000, 2)} s, load ${load()}`);
      }
      if (only.has('typing')) {
        await s.focus();
        const k = await typing(s);
        for (const [where, v] of Object.entries(k)) {
          if (v.error) r.notes.add(`${where}: ${v.error}`);
          else {
            r[where].push(...v.ms);
            if (Number.isFinite(v.period)) r.notes.add(`${where}: cursor blinks every ${f(v.period, 0)} ms`);
            if (v.dropped) r.notes.add(`${where}: ${v.dropped} echoes later than the blink phase left out`);
            if (v.missed) r.notes.add(`${where}: ${v.missed} keys without an echo in 2 s`);
          }
        }
        console.log(`  round ${round + 1} ${t.name}: key to pixel median shell ${f(median(k.shell.ms ?? []), 2)} ms, vim ${f(median(k.vim.ms ?? []), 2)} ms`);
      }
      if (only.has('cpu')) {
        const c = await cpu(s);
        r.idle.push(c.idle.pct);
        r.line.push(c.line.pct);
        r.xIdle.push(c.idle.xPct);
        r.xLine.push(c.line.xPct);
        if (round === 0) r.notes.add(`CPU of: ${c.idle.names.join(', ')}`);
        console.log(`  round ${round + 1} ${t.name}: CPU idle ${f(c.idle.pct, 2)} %, a line a second ${f(c.line.pct, 2)} % (X server ${f(c.idle.xPct, 2)} / ${f(c.line.xPct, 2)} %)`);
        if (showThreads) console.log(`    idle: ${threadList(c.idle.threads)}\n    line/s: ${threadList(c.line.threads)}`);
      }
    } catch (e) {
      r.notes.add(`not measured: ${String(e.message).split('\n')[0]}`);
      console.log(`  round ${round + 1} ${t.name}: not measured (${String(e.message).split('\n')[0]})`);
    } finally {
      if (s) await s.stop().catch(() => {});
    }
  }
  if (only.has('cpu') && wanted.has('bare')) {
    try {
      const c = await bareCpu();
      results.bare.idle.push(c.pct);
      results.bare.xIdle.push(c.xPct);
      if (round === 0) results.bare.notes.add(`CPU of: ${c.names.join(', ')}`);
      console.log(`  round ${round + 1} bare window: CPU idle ${f(c.pct, 2)} % (X server ${f(c.xPct, 2)} %)`);
      if (showThreads) console.log(`    idle: ${threadList(c.threads)}`);
    } catch (e) {
      console.log(`  round ${round + 1} bare window: not measured (${String(e.message).split('\n')[0]})`);
    }
  }
}

const names = terminals.map((t) => t.name);
const row = (cells, widths) => cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join(' ');
console.log(`\n== grid ${grid?.cols} x ${grid?.rows}, font ${grid?.px} px (the peers: DejaVu Sans Mono at ${grid ? Math.round(grid.px * 0.75 * 2) / 2 : '?'} pt); ${rounds} round(s)`);
if (only.has('output')) {
  const kitty = median(results.kitty?.output ?? []);
  console.log(`\n== 1. ${mib} MiB of coloured 80-column lines, Enter to the end marker drawn (median of the rounds)`);
  console.log(row(['', 'seconds', 'MiB/s', 'rate / kitty', 'rounds'], [10, 9, 8, 13, 30]));
  for (const n of names) {
    const ms = median(results[n].output);
    console.log(row([n, f(ms / 1000, 2), f(mib / (ms / 1000), 1), f(kitty / ms, 2), results[n].output.map((v) => f(v / 1000, 2)).join(', ')], [10, 9, 8, 13, 30]));
  }
}
if (only.has('typing')) {
  const xt = results.xterm ?? { shell: [], vim: [] };
  console.log(`\n== 2. a key to the first changed pixel (ms; x and BackSpace, ${keyCount} keys a round)`);
  console.log(row(['', 'shell med', 'p90', '/ xterm', 'vim med', 'p90', '/ xterm', 'keys'], [10, 10, 7, 8, 9, 7, 8, 8]));
  for (const n of names) {
    const r = results[n];
    console.log(row([n, f(median(r.shell), 2), f(quantile(r.shell, 0.9), 2), f(median(r.shell) / median(xt.shell), 2), f(median(r.vim), 2), f(quantile(r.vim, 0.9), 2), f(median(r.vim) / median(xt.vim), 2), `${r.shell.length}/${r.vim.length}`], [10, 10, 7, 8, 9, 7, 8, 8]));
  }
}
if (only.has('cpu')) {
  const bare = median(results.bare.idle);
  const kitty = median(results.kitty?.line ?? []);
  console.log(`\n== 3. CPU over ${cpuSeconds} s, % of one core (focused; the terminal's processes without the shell; median of the rounds)`);
  console.log(row(['', 'idle', '/ bare', 'line/s', '/ kitty', 'X idle', 'X line/s'], [10, 8, 8, 8, 8, 8, 9]));
  for (const n of [...names, 'bare']) {
    const r = results[n];
    if (!r) continue;
    console.log(row([n, f(median(r.idle), 2), f(median(r.idle) / bare, 1), f(median(r.line), 2), f(median(r.line) / kitty, 2), f(median(r.xIdle), 2), f(median(r.xLine), 2)], [10, 8, 8, 8, 8, 8, 9]));
  }
}
console.log('\n== notes');
for (const n of [...names, 'bare']) for (const note of results[n]?.notes ?? []) console.log(`  ${n}: ${note}`);
console.log(`  load average now: ${load()}`);

projectHome.cleanup();
for (const h of appHomes.values()) h.cleanup();
