// Opening a 10,000-file project in the real app, against `ls -R` of the same tree,
// and the memory of the app idle with a small and with that project open, against a bare
// WebKitGTK window, with where each web process's memory goes.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/workspace/open_project.mjs [--runs N]
//
// Time: from Enter in the real folder chooser (answered with xdotool) to the page
// showing the file list, and to the first terminal's first output; both taken by
// the page's own clock (Date.now(), the same clock as this script's). Memory: the
// sum of the proportional set sizes (/proc/PID/smaps_rollup) of the app and every
// process under it (the WebKit web and network processes), after 35 s idle (`--idle S`); then the web
// process's mappings by kind, and its page's JavaScript heap and DOM size through the remote
// inspector (taken after the PSS, since the inspector's session costs memory of its own).
// Prints figures; never fails on a figure.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, freePort, launch, makeHome, waitFor } from '../../e2e/lib/app.js';
import { storeSettings, waitForMainShown } from '../../e2e/lib/page.js';
import { KINDS, endApp, pageHeap, pageScripts, smapsByKind } from './webMemory.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const bareView = process.env.MORIV_BARE_VIEW ?? path.join(repo, 'build/bench/bench_bare_view');
const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Seconds idle before the app's memory is taken: past WebKit's first memory check of its web
// process (every 30 s from the process's start), which is when the app's settings give memory back.
const idleArg = process.argv.indexOf('--idle');
const idleSeconds = idleArg > 0 ? Number(process.argv[idleArg + 1]) : 35;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function makeTree(root) {
  const dir = path.join(root, 'big');
  for (let a = 0; a < 10; a++) {
    for (let b = 0; b < 10; b++) {
      const sub = path.join(dir, `pkg${a}`, `mod${b}`);
      fs.mkdirSync(sub, { recursive: true });
      for (let c = 0; c < 100; c++) fs.writeFileSync(path.join(sub, `file${c}.js`), `export const v${c} = ${c};\n`);
    }
  }
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=b', '-c', 'user.email=b@example.com', ...args], {
      cwd: dir,
      stdio: 'ignore',
    });
  git('init', '-q', '-b', 'main');
  git('add', '.');
  git('commit', '-q', '-m', 'tree');
  return dir;
}

function makeSmall(root) {
  const dir = path.join(root, 'small');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'README.md'), '# small\n');
  fs.writeFileSync(path.join(dir, 'index.js'), 'console.log(1);\n');
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=b', '-c', 'user.email=b@example.com', ...args], {
      cwd: dir,
      stdio: 'ignore',
    });
  git('init', '-q', '-b', 'main');
  git('add', '.');
  git('commit', '-q', '-m', 'small');
  return dir;
}

function lsR(dir) {
  const t = process.hrtime.bigint();
  spawnSync('ls', ['-R', dir], { stdio: ['ignore', 'ignore', 'ignore'] });
  return Number(process.hrtime.bigint() - t) / 1e6;
}

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

function chooserOpen() {
  try {
    xdotool('search', '--name', '^Select project folder$');
    return true;
  } catch {
    return false;
  }
}

// Every process whose parent chain reaches one of the roots, the roots included.
function processTree(roots) {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const set = new Set(roots);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent)
      if (!set.has(pid) && set.has(ppid)) {
        set.add(pid);
        grew = true;
      }
  }
  return [...set];
}

// PSS, the private part of it (pages no other process maps) and of that the written part. PSS
// splits a library's pages among every process on the machine that maps it, and a library page
// is private when no other process maps it at that moment (the bare window, measured alone after
// the app, finds WebKit's code private): only the written part does not move with what else runs.
function pssKiB(pids) {
  const per = {};
  let total = 0;
  let own = 0;
  let dirty = 0;
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      const kib = field('Pss');
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      per[name] = (per[name] ?? 0) + kib;
      total += kib;
      own += field('Private_Clean') + field('Private_Dirty');
      dirty += field('Private_Dirty');
    } catch {
      /* gone or no access */
    }
  }
  return { total, own, dirty, per };
}

// The largest web process of a tree, by PSS: its mappings by kind.
function webProcess(pids) {
  let best = null;
  for (const pid of pids) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const kinds = smapsByKind(pid);
      const pss = KINDS.reduce((a, k) => a + kinds[k].pss, 0);
      if (!best || pss > best.pss) best = { pid, pss, kinds };
    } catch {
      /* gone */
    }
  }
  return best;
}

// Every process of a tree by name (the app or bare program, its web and network processes): its
// mappings by kind, so the difference to the bare window shows in which process it sits.
function processKinds(pids) {
  const found = [];
  for (const pid of pids) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (name === 'bash') continue;
      const kinds = smapsByKind(pid);
      if (process.env.MORIV_BENCH_SMAPS_DIR)
        fs.writeFileSync(
          path.join(process.env.MORIV_BENCH_SMAPS_DIR, `${name}-${pid}.smaps`),
          fs.readFileSync(`/proc/${pid}/smaps`),
        );
      found.push({ name, pss: KINDS.reduce((a, k) => a + kinds[k].pss, 0), kinds });
    } catch {
      /* gone */
    }
  }
  return found.filter((p) => p.pss > 1024).sort((a, b) => b.pss - a.pss);
}

async function detail(pids, port, pick) {
  const web = webProcess(pids);
  const processes = processKinds(pids);
  let heap = null;
  try {
    heap = await pageHeap(port, pick);
  } catch (e) {
    heap = { error: e.message };
  }
  return { web, heap, processes };
}

function pidsOf(exe) {
  return fs
    .readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .map(Number)
    .filter((pid) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/exe`) === exe;
      } catch {
        return false;
      }
    });
}

// A fresh home starts in the first-run wizard; the start screen comes once it is done.
async function pastWizard(home, settings = []) {
  const app = await launch(home);
  try {
    await waitForMainShown(app.driver, 60000);
    await storeSettings(app.driver, [['onboardingComplete', 'true'], ...settings]);
  } finally {
    await app.quit();
  }
}

async function openOnce(tree) {
  const home = makeHome();
  await pastWizard(home);
  const app = await launch(home);
  try {
    const { driver } = app;
    await waitFor(
      () =>
        driver.executeScript(
          `return !!document.querySelector('[data-testid="start-screen"]') && !document.querySelector('[data-testid="splash-overlay"]')`,
        ),
      30000,
      'the start screen',
    );
    await driver.executeScript(`
      window.__bench = {};
      const mark = () => {
        if (!window.__bench.files && document.querySelector('[data-testid="file-entry"]')) window.__bench.files = Date.now();
        const out = document.querySelector('[data-testid="terminal-output"]');
        if (!window.__bench.output && out && out.textContent.length > 0) window.__bench.output = Date.now();
      };
      new MutationObserver(mark).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    await driver.executeScript(`
      const b = Array.from(document.querySelectorAll('[data-testid="start-screen"] button')).find((e) => e.textContent.includes('Open project'));
      setTimeout(() => b.click(), 0);`);
    const id = await waitFor(
      () => {
        try {
          return xdotool('search', '--name', '^Select project folder$').split('\n')[0];
        } catch {
          return null;
        }
      },
      15000,
      'the chooser',
    );
    xdotool('windowfocus', '--sync', id);
    xdotool('key', 'ctrl+l');
    xdotool('type', '--delay', '10', tree);
    await sleep(600);
    xdotool('key', 'Delete');
    const t0 = Date.now();
    xdotool('key', 'Return');
    // How much of the figure is the chooser's own closing.
    let closed = null;
    for (let i = 0; i < 500 && closed === null; i++) {
      if (!chooserOpen()) closed = Date.now() - t0;
      else await sleep(5);
    }
    const marks = await waitFor(
      () => driver.executeScript(`return window.__bench.files && window.__bench.output ? window.__bench : null`),
      60000,
      'file list and output',
    );
    if (chooserOpen()) throw new Error('the chooser is still open');
    return { files: marks.files - t0, output: marks.output - t0, closed };
  } finally {
    await app.quit();
    home.cleanup();
  }
}

// The app as a user starts it (no WebDriver, whose automation session the inspector would
// share), reopening the project as its last one; idle `--idle` seconds after its first terminal's shell runs.
// Opens pkg0 and its ten folders (from the last up, so each stays in view): 1,011 rows shown.
async function openTenFolders(port) {
  const page = await pageScripts(port, (url) => !url.includes('splash'));
  try {
    const rows = () => page.evaluate('document.querySelectorAll("[data-testid=file-entry]").length');
    const row = (name) =>
      `[...document.querySelectorAll('[data-testid="file-entry"]')].find((b) => b.textContent === ${JSON.stringify(name)})`;
    const open = async (name) => {
      await page.evaluate(`${row(name)}.click()`);
      await waitFor(
        () => page.evaluate(`${row(name)}?.getAttribute('aria-expanded') === 'true'`),
        60000,
        `${name} open`,
      );
    };
    await waitFor(() => page.evaluate(`!!${row('pkg0')}`), 60000, 'the file list');
    await open('pkg0');
    for (let b = 9; b >= 0; b--) await open(`mod${b}`);
    return { rows: await rows() };
  } finally {
    page.close();
  }
}

async function memoryOnce(tree, { expand = false, bare = null } = {}) {
  const home = makeHome();
  await pastWizard(home, [['lastProjectPath', tree]]);
  const port = await freePort();
  const app = spawn(binary, [], {
    stdio: 'ignore',
    env: { ...process.env, ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
  });
  try {
    const shell = () =>
      processTree([app.pid]).some((pid) => {
        try {
          return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'bash';
        } catch {
          return false;
        }
      });
    await waitFor(shell, 180000, 'the first terminal');
    await sleep(idleSeconds * 1000);
    const sample = async () => {
      const pids = processTree([app.pid]);
      const memory = pssKiB(pids);
      const peer = bare ? await bare.sample() : null;
      return Object.assign(memory, await detail(pids, port, (url) => !url.includes('splash')), { bare: peer });
    };
    const idle = await sample();
    // For a look at the live processes: the run waits while this file exists.
    while (process.env.MORIV_BENCH_HOLD && fs.existsSync(process.env.MORIV_BENCH_HOLD)) await sleep(1000);
    if (!expand) return { idle };
    await openTenFolders(port);
    await sleep(idleSeconds * 1000);
    return { idle, open: await sample() };
  } finally {
    await endApp(app);
    home.cleanup();
  }
}

// The bare window, started once and left running while the app's samples are taken, so that each
// app sample has a bare one taken at the same moment: both then split the shared libraries with
// the same other processes.
async function bareWindow(extra = []) {
  const port = await freePort();
  const child = spawn(bareView, ['--title', 'Bare', ...extra], {
    stdio: 'ignore',
    env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((r) => {
      if (child.exitCode !== null) r();
      else child.once('exit', r);
      setTimeout(r, 3000);
    });
  };
  try {
    // Shown once its web process has drawn the page: then as idle as the app's sample.
    const web = () =>
      processTree([child.pid]).some((pid) => {
        try {
          return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      });
    await waitFor(web, 60000, "the bare window's web process");
    await waitFor(
      () => {
        try {
          return xdotool('search', '--onlyvisible', '--name', '^Bare$') !== '';
        } catch {
          return false;
        }
      },
      60000,
      'the bare window shown',
    );
    await waitFor(
      () =>
        fetch(`http://127.0.0.1:${port}/`)
          .then((r) => r.text())
          .then(
            (t) => t.includes('targeturl'),
            () => false,
          ),
      60000,
      'the bare page',
    );
    await sleep(5000);
  } catch (e) {
    await stop();
    throw e;
  }
  let detailed = null;
  return {
    // Its figures now; the detail (with the inspector's heap snapshot) once.
    async sample() {
      const pids = processTree([child.pid]);
      const memory = pssKiB(pids);
      if (!detailed) detailed = await detail(pids, port);
      return Object.assign(memory, detailed);
    },
    stop,
  };
}

const mb = (kib) => (kib / 1024).toFixed(1);

function printDetail(what, m) {
  for (const p of m.processes ?? []) {
    const parts = KINDS.filter((k) => p.kinds[k].pss >= 512).map(
      (k) => `${k} ${mb(p.kinds[k].pss)}/${mb(p.kinds[k].own)}`,
    );
    console.log(`  ${what} ${p.name} ${mb(p.pss)} MB PSS (MB PSS/private): ${parts.join(', ')}`);
  }
  if (m.web) {
    const parts = KINDS.filter((k) => m.web.kinds[k].pss > 0).map(
      (k) => `${k} ${mb(m.web.kinds[k].pss)}/${mb(m.web.kinds[k].own)}`,
    );
    console.log(`  ${what} web process ${mb(m.web.pss)} MB PSS by kind (MB PSS/private): ${parts.join(', ')}`);
    const files = m.web.kinds.topFiles.map(([f, kib]) => `${path.basename(f)} ${mb(kib)}`).join(', ');
    console.log(`    largest files mapped (MB PSS): ${files}`);
  }
  if (m.heap?.error) console.log(`  ${what} page heap could not be taken: ${m.heap.error}`);
  else if (m.heap) {
    const top = m.heap.top.map(([name, bytes]) => `${name} ${(bytes / 1048576).toFixed(1)}`).join(', ');
    console.log(
      `  ${what} page: JavaScript heap ${(m.heap.bytes / 1048576).toFixed(1)} MB live in ${m.heap.cells} cells (${top}); DOM ${m.heap.elements} elements, ${m.heap.rows} file rows`,
    );
    if (m.heap.animations.length > 0) console.log(`    animations running: ${m.heap.animations.join(' | ')}`);
  }
}

const which = process.argv.includes('--project') ? process.argv[process.argv.indexOf('--project') + 1] : 'both';
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bench-ws-'));
let bare = null;
try {
  bare = await bareWindow().catch((e) => console.log(`  bare window memory could not be taken: ${e.message}`));
  const memories = [];
  if (which !== 'big') {
    memories.push([
      'small project (2 files) open',
      (await memoryOnce(makeSmall(root), { bare }).catch((e) => console.log(`small project: ${e.message}`)))?.idle,
    ]);
  }
  if (which !== 'small') {
    const tree = makeTree(root);
    if (runs > 0) {
      const ls = [];
      const files = [];
      const output = [];
      const closed = [];
      for (let i = 0; i < runs; i++) {
        ls.push(lsR(tree));
        const r = await openOnce(tree);
        files.push(r.files);
        output.push(r.output);
        closed.push(r.closed);
      }
      console.log(`open a 10,000-file project (median of ${runs}):`);
      console.log(`  file list shown       ${median(files).toFixed(0)} ms   [${files.join(', ')}]`);
      console.log(`  first terminal output ${median(output).toFixed(0)} ms   [${output.join(', ')}]`);
      console.log(`  of which the chooser closing ~${median(closed)} ms (polled)   [${closed.join(', ')}]`);
      console.log(
        `  ls -R of the tree     ${median(ls).toFixed(1)} ms   (file list ${(median(files) / median(ls)).toFixed(1)}x)`,
      );
    }
    const big = await memoryOnce(tree, { expand: true, bare }).catch((e) =>
      console.log(`10,000-file project: ${e.message}`),
    );
    memories.push(['10,000-file project open', big?.idle]);
    memories.push(['10,000-file project open, ten folders expanded (1,011 rows)', big?.open]);
  }
  await bare?.stop();
  // The bare window draws as the app's own views do (no composited layers); the composited one
  // shows what those layers cost on their own (taken alone, after the rest).
  let composited = null;
  if (process.argv.includes('--composited')) {
    try {
      const c = await bareWindow(['--composited']);
      composited = await c.sample();
      await c.stop();
    } catch (e) {
      console.log(`  composited bare window memory could not be taken: ${e.message}`);
    }
  }
  const perMb = (m) => Object.fromEntries(Object.entries(m.per).map(([k, v]) => [k, `${mb(v)} MB`]));
  const line = (what, m) =>
    console.log(
      `memory, ${what}: ${mb(m.total)} MB PSS (${mb(m.own)} MB private, ${mb(m.dirty)} MB written)`,
      perMb(m),
    );
  let peer = null;
  for (const [what, m] of memories) {
    if (!m) continue;
    line(`idle with the ${what}`, m);
    if (m.bare) {
      peer = m.bare;
      line('  bare WebKitGTK window at the same moment', m.bare);
      console.log(
        `  ratio ${(m.total / m.bare.total).toFixed(2)}x PSS, ${(m.own / m.bare.own).toFixed(2)}x private, ${(m.dirty / m.bare.dirty).toFixed(2)}x written (goal 1.4x)`,
      );
    }
    printDetail('app', m);
  }
  if (peer) printDetail('bare', peer);
  if (composited) line('bare window, composited', composited);
} finally {
  await bare?.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
