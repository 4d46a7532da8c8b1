// An afternoon in the real app, shortened: a scripted learner works for `--minutes` (default 20) in
// a small Vite project with three terminals (the project's shell, `top` redrawing full-screen, and
// `vim`, or with --assistant Claude Code from e2e/assistants), the editor (edits saved, which Vite
// pushes into the preview by HMR or a reload) and the preview of the Vite server started from the
// panel. Every minute it samples the proportional set size (/proc/PID/smaps_rollup) of every
// process under the app, and prints the table with the page's web process's growth after the
// first minute. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/workspace/soak.mjs [--minutes N] [--app BINARY] [--assistant]
//     [--steps shell,css,top,items,third,files,output|none] [--no-top] [--no-preview] [--inside] [--smaps-dir DIR]
// --steps runs only the named steps, in their usual turn (none: the app left alone with its
// terminals running), so each part's growth shows alone; --no-top and --no-preview leave out `top`
// and the Vite server; --inside also prints, each minute, the page's web process by kind of mapping
// and what the page holds (DOM elements, emulators' lines, resource entries); --smaps-dir keeps each
// sample's /proc/PID/smaps of the web processes (compare two with smaps_growth.mjs).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const argOf = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const minutes = Number(argOf('--minutes', 20));
const STEP_KEYS = ['shell', 'css', 'top', 'items', 'third', 'files', 'output'];
const stepsArg = argOf('--steps', STEP_KEYS.join(','));
const steps = new Set(stepsArg === 'none' ? [] : stepsArg.split(','));
for (const k of steps) if (!STEP_KEYS.includes(k)) throw new Error(`--steps: no step "${k}" (${STEP_KEYS.join(', ')}, or none)`);
const withTop = !process.argv.includes('--no-top');
const withPreview = !process.argv.includes('--no-preview');
const inside = process.argv.includes('--inside');
// Each sample's full /proc/PID/smaps of the web processes, for smaps_growth.mjs.
const smapsDir = argOf('--smaps-dir', null);
if (smapsDir) fs.mkdirSync(smapsDir, { recursive: true });
process.env.MORIV_BINARY = path.resolve(argOf('--app', process.env.MORIV_BINARY ?? path.join(repo, 'build/src/moriv')));
const { launch, call, freePort, waitFor, makeHome } = await import(path.join(repo, 'e2e/lib/app.js'));
const { waitForMainShown, storeSettings } = await import(path.join(repo, 'e2e/lib/page.js'));
const { gitProject, press, newPlainTerminal, openSidePanel, focusAppWindow, waitShownTerminalFocused } = await import(
  path.join(repo, 'e2e/lib/workspace.js')
);
const { fileRow, ctrl } = await import(path.join(repo, 'e2e/lib/editor.js'));
const { typeInto } = await import(path.join(repo, 'e2e/lib/preview.js'));
const { typeLine, focusShownTerminal } = await import(path.join(repo, 'e2e/lib/terminal.js'));
const { ASSISTANTS, assistantHome, assistantsInstalled } = await import(path.join(repo, 'e2e/lib/assistants.js'));
const { KINDS, smapsByKind } = await import(path.join(here, 'webMemory.mjs'));
const { By, Key } = await import(
  pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href
);

const vite = path.join(repo, 'frontend/node_modules/vite/bin/vite.js');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
const MB = (kb) => (kb / 1024).toFixed(1);

// ---- processes and their memory ----
const readProc = (pid, file) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null;
  }
};
function table() {
  const rows = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readProc(entry, 'stat');
    if (!stat) continue;
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    rows.push({ pid: Number(entry), ppid: Number(rest[1]), start: Number(rest[19]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
  }
  return rows;
}
function descendants(root) {
  const rows = table();
  const mine = new Map([[root, rows.find((r) => r.pid === root)]]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const r of rows)
      if (!mine.has(r.pid) && mine.has(r.ppid)) {
        mine.set(r.pid, r);
        grew = true;
      }
  }
  return [...mine.values()].filter(Boolean);
}
const pssKb = (pid) => Number(/^Pss:\s+(\d+) kB/m.exec(readProc(pid, 'smaps_rollup') ?? '')?.[1] ?? NaN);
// The pages only this process wrote: unlike PSS, they do not move as other WebKit processes on the
// machine come and go and share the libraries' pages.
const writtenKb = (pid) => Number(/^Private_Dirty:\s+(\d+) kB/m.exec(readProc(pid, 'smaps_rollup') ?? '')?.[1] ?? NaN);
const cmdline = (pid) => (readProc(pid, 'cmdline') ?? '').split('\0').filter(Boolean).join(' ');

// Names stay the same across samples: the app, its WebKit processes in the order they started
// (the page's web process is the first), and the programs run in its terminals by name.
const names = new Map();
function nameOf(r, appPid) {
  if (names.has(r.pid)) return names.get(r.pid);
  let name;
  if (r.pid === appPid) name = 'app';
  else if (r.comm.startsWith('WebKitWebProces')) name = `web ${[...names.values()].filter((n) => n.startsWith('web ')).length + 1}`;
  else if (r.comm.startsWith('WebKitNetworkPr')) name = `network ${[...names.values()].filter((n) => n.startsWith('network')).length + 1}`;
  else {
    const line = cmdline(r.pid);
    const base = /vite\.js/.test(line) ? 'vite' : /claude/.test(line) ? 'claude' : r.comm;
    const same = [...names.values()].filter((n) => n === base || n.startsWith(`${base} #`)).length;
    name = same ? `${base} #${same + 1}` : base;
  }
  names.set(r.pid, name);
  return name;
}
const samples = [];
// What the page holds, read in the page: one script a sample.
const PAGE_PROBE = `
  const terms = Array.from(document.querySelectorAll('.xterm'));
  return {
    elements: document.getElementsByTagName('*').length,
    xterms: terms.length,
    xtermRows: document.querySelectorAll('.xterm-rows > div').length,
    resources: performance.getEntriesByType('resource').length,
    marks: performance.getEntries().length,
    iframes: document.querySelectorAll('iframe').length,
    styles: document.querySelectorAll('style').length,
    // WebKit keeps an undo step, with the nodes it replaced, for each of its own edits.
    undo: document.queryCommandEnabled('undo'),
  };`;
async function sample(appPid, label, driver) {
  const procs = descendants(appPid).sort((a, b) => a.start - b.start);
  const at = {};
  for (const r of procs) {
    const kb = pssKb(r.pid);
    if (Number.isFinite(kb)) at[nameOf(r, appPid)] = (at[nameOf(r, appPid)] ?? 0) + kb;
  }
  const web1Pid = procs.find((r) => nameOf(r, appPid) === 'web 1')?.pid;
  samples.push({ label, load: load(), at, written: web1Pid ? writtenKb(web1Pid) : NaN });
  if (smapsDir)
    for (const r of procs) {
      const name = nameOf(r, appPid);
      if (!name.startsWith('web ')) continue;
      const text = readProc(r.pid, 'smaps');
      if (text) fs.writeFileSync(path.join(smapsDir, `${name.replace(' ', '')}-${label.replace(' ', '')}.smaps`), text);
    }
  const total = Object.values(at).reduce((a, b) => a + b, 0);
  console.log(`  ${label}: web 1 ${MB(at['web 1'] ?? NaN)} MB (written ${MB(samples.at(-1).written)}), app ${MB(at.app ?? NaN)} MB, all ${MB(total)} MB (${Object.keys(at).length} processes), load ${load()}`);
  if (!inside) return;
  const web1 = procs.find((r) => names.get(r.pid) === 'web 1');
  if (web1) {
    try {
      const kinds = smapsByKind(web1.pid);
      const maps = (readProc(web1.pid, 'maps') ?? '').split('\n').filter(Boolean).length;
      console.log(`    web 1 by kind (PSS MB): ${KINDS.filter((k) => kinds[k].pss >= 256).map((k) => `${k} ${MB(kinds[k].pss)}`).join(', ')}; ${maps} mappings`);
    } catch {}
  }
  if (driver) {
    const page = await driver.executeScript(PAGE_PROBE).catch((e) => ({ error: String(e.message).split('\n')[0] }));
    console.log(`    page: ${JSON.stringify(page)}`);
  }
}

// ---- the project ----
// Claude Code as the third terminal's program with --assistant (offline it stays on its first screen).
const assistants = process.argv.includes('--assistant') && assistantsInstalled();
const home = assistants ? assistantHome({ appPath: true }) : makeHome();
const files = {
  'index.html': '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>soak</title>\n</head>\n<body>\n<h1 id="title">Hello</h1>\n<ul id="list"></ul>\n<script type="module" src="/main.js"></script>\n</body>\n</html>\n',
  'main.js': "import './style.css';\nimport { items } from './items.js';\n\nconst list = document.getElementById('list');\nfor (const item of items) {\n  const li = document.createElement('li');\n  li.textContent = item;\n  list.appendChild(li);\n}\nconsole.log('page-ready', items.length);\n",
  'items.js': "export const items = ['one', 'two', 'three'];\n",
  'style.css': 'body {\n  font-family: sans-serif;\n  background: #f0f0f0;\n}\n',
  'README.md': '# soak\n\nA small Vite project.\n',
  'package.json': '{ "name": "soak", "private": true, "type": "module" }\n',
};
const dir = gitProject(home.root, 'soak', files);
const port = await freePort();
const SHOWN = '[data-testid="xterm-panel"][aria-hidden="false"]';
const tabLabels = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll('[data-testid="terminal-tab"]')).map((t) => t.textContent.trim()).join(' | ')`);
const withTabs = (driver, p) =>
  p.catch(async (e) => {
    e.message = `${e.message.split('\n')[0]} (terminal tabs: ${await tabLabels(driver).catch(() => '?')})`;
    throw e;
  });
const tabCount = (driver) => driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length`);
const rows = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll('${SHOWN} .xterm-rows > div')).map((r) => r.textContent).join('\\n')`);

async function showTab(driver, index) {
  const tabs = await driver.findElements(By.css('[data-testid="terminal-row"]'));
  if (tabs[index]) await tabs[index].click();
  await withTabs(
    driver,
    waitFor(
      () => driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]')[arguments[0]]?.getAttribute('aria-selected') === 'true'`, index),
      10000,
      `tab ${index + 1} shown`,
    ),
  );
}

async function openFile(driver, name) {
  const tab = await driver.findElements(By.css(`[data-testid="editor-tab"][data-path$="/${name}"]`));
  if (tab.length) await tab[0].click();
  else await press(driver, fileRow(name), name);
  await waitFor(
    () =>
      driver.executeScript(
        `const a = document.querySelector('[data-testid="editor-tab"][aria-selected="true"]');
         return a?.textContent.trim() === arguments[0] && !!document.activeElement?.closest('.cm-editor')`,
        name,
      ),
    15000,
    `${name} open in the editor`,
  );
}

async function editAndSave(driver, name, text) {
  await openFile(driver, name);
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await driver.actions().sendKeys(text).perform();
  await ctrl(driver, 's');
  await waitFor(
    () => driver.executeScript(`return !document.querySelector('[data-testid="editor-tab"][data-dirty="true"]')`),
    15000,
    `${name} saved`,
  );
}

// Its close button, as a learner closes it (Ctrl+W goes to whatever holds the keyboard).
async function closeEditorTab(driver, name) {
  const tab = await driver.findElements(By.css(`[data-testid="editor-tab"][data-path$="/${name}"]`));
  if (!tab.length) return;
  await driver.actions().move({ origin: tab[0] }).perform();
  await tab[0].findElement(By.css('[data-testid="editor-tab-close"]')).click();
  await waitFor(
    async () => (await driver.findElements(By.css(`[data-testid="editor-tab"][data-path$="/${name}"]`))).length === 0,
    10000,
    `${name} closed`,
  );
}

async function typeInTab(driver, index, line) {
  await showTab(driver, index);
  await focusShownTerminal(driver);
  focusAppWindow();
  typeLine(line);
}

// A line typed as the menu hands the keyboard back can go astray: typed again until the program
// shows (`pattern` on the tab's screen).
async function startInTab(driver, index, line, pattern, what) {
  for (let attempt = 1; attempt <= 3; attempt++) {
    await typeInTab(driver, index, line);
    const up = await waitFor(async () => pattern.test(await rows(driver)), 10000, what).then(
      () => true,
      () => false,
    );
    if (up) return;
    console.log(`  ${what} did not start (try ${attempt}); its screen ends: ${JSON.stringify((await rows(driver)).trim().slice(-200))}`);
  }
}

console.log(`== machine: ${os.cpus().length} cores, load average ${load()}; app ${process.env.MORIV_BINARY}; ${minutes} minutes`);
let app = null;
const started = Date.now();
try {
  // A first start stores the project and the preview's state; the second opens it as a learner's does.
  app = await launch(home);
  await waitForMainShown(app.driver);
  await storeSettings(app.driver, [
    ['lastProjectPath', dir],
    ['previewOpen', 'true'],
  ]);
  await app.quit();
  app = await launch(home);
  const { driver } = app;
  await waitForMainShown(driver);
  await waitFor(
    () =>
      driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]')
        && /[#$] *$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trim() ?? '')`),
    60000,
    'the shell',
  );

  // The Vite server from the preview panel, as the learner starts it.
  if (withPreview) await typeInto(driver, '[data-testid="server-command"]', `node ${vite} --port ${port} --strictPort --host 127.0.0.1`, false);
  if (withPreview) await press(driver, '[data-testid="start-server"]');
  if (withPreview) await waitFor(
    async () => String(await driver.executeScript(`return document.querySelector('[data-testid="preview-address"]')?.value ?? ''`)).includes(String(port)),
    60000,
    "the Vite server's address in the preview",
  ).catch((e) => console.log(`  the preview did not show the server: ${e.message.split('\n')[0]}`));

  // Three terminals: the project's shell, top redrawing every second, an assistant (or vim).
  await newPlainTerminal(driver);
  await withTabs(driver, waitFor(async () => (await tabCount(driver)) === 2, 15000, 'the second terminal'));
  await waitFor(async () => /[#$] *$/m.test(await rows(driver)), 20000, "the second terminal's prompt");
  if (withTop) await startInTab(driver, 1, 'top -d 1', /load average/, 'top');
  const claude = ASSISTANTS.find((a) => a.bin === 'claude');
  if (assistants) {
    await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
    await press(driver, { xpath: `//*[@data-testid="new-terminal-menu"]//button[normalize-space(.)="${claude.name}"]` }, claude.name);
    await withTabs(driver, waitFor(async () => (await tabCount(driver)) === 3, 15000, 'the third terminal'));
    await waitFor(async () => claude.firstScreen.test(await rows(driver)), 60000, "Claude Code's first screen").catch((e) =>
      console.log(`  ${e.message.split('\n')[0]}`),
    );
  } else {
    await newPlainTerminal(driver);
    await withTabs(driver, waitFor(async () => (await tabCount(driver)) === 3, 15000, 'the third terminal'));
    await waitFor(async () => /[#$] *$/m.test(await rows(driver)), 20000, "the third terminal's prompt");
    await startInTab(driver, 2, 'vim -u NONE -N README.md', /^~/m, 'vim');
  }
  await openSidePanel(driver, 'Files');
  console.log(`  terminal tabs: ${await tabLabels(driver)}`);
  console.log(`== set up in ${((Date.now() - started) / 1000).toFixed(0)} s (third terminal: ${assistants ? claude.name : 'vim'}); PSS every minute`);

  console.log(`== steps: ${[...steps].join(', ') || 'none'}${withTop ? '' : '; no top'}${withPreview ? '' : '; no preview'}`);
  await sample(app.pid, 'start', driver);
  const t0 = Date.now();
  let nextSample = t0 + 60000;
  let step = 0;
  const failures = new Map();
  let lastTabs = null;
  while (Date.now() - t0 < minutes * 60000) {
    step++;
    const key = STEP_KEYS[step % 7];
    const what = [
      ['shell: ls, git status, seq', () => typeInTab(driver, 0, `ls -la && git status --short && seq 1 ${1000 + (step % 7) * 500} | tail -n 3`)],
      ['style.css edited and saved (HMR)', () => editAndSave(driver, 'style.css', `\nh1 { color: #${(0x100000 + step * 2731).toString(16).slice(-6)}; }`)],
      ['top shown', () => showTab(driver, 1)],
      ['items.js edited and saved (reload)', () => editAndSave(driver, 'items.js', `\nitems.push('item ${step}');`)],
      ['third terminal shown and typed into', async () => {
        await showTab(driver, 2);
        await focusShownTerminal(driver);
        await driver.actions().sendKeys(assistants ? `hello ${step}` : `ahello ${step}${Key.ESCAPE}`).perform();
        await sleep(1000);
        // The assistant's prompt or vim's line cleared again, so the screen stays the same size.
        if (assistants) for (let i = 0; i < 12; i++) await driver.actions().sendKeys(Key.BACK_SPACE).perform();
        else await driver.actions().sendKeys('u').perform();
      }],
      ['main.js and README.md opened, README closed', async () => {
        await openFile(driver, 'main.js');
        await openFile(driver, 'README.md');
        await closeEditorTab(driver, 'README.md');
      }],
      ['shell: a page of output', () => typeInTab(driver, 0, 'for i in $(seq 1 200); do echo "line $i of the output"; done; git log --oneline | head -n 3')],
    ][step % 7];
    try {
      if (steps.has(key)) {
        await what[1]();
        const tabs = await driver.executeScript(`return Array.from(document.querySelectorAll('[data-testid="terminal-tab"]')).map((t) => t.textContent.trim()).join(' | ')`);
        if (tabs !== lastTabs) console.log(`  after "${what[0]}" the terminal tabs are: ${tabs}`);
        lastTabs = tabs;
      }
    } catch (e) {
      failures.set(what[0], (failures.get(what[0]) ?? 0) + 1);
      if (!failures.has(`${what[0]}:said`)) {
        failures.set(`${what[0]}:said`, 1);
        console.log(`  step "${what[0]}" did not complete: ${String(e.message).split('\n')[0]}`);
      }
    }
    // A learner's pace: a few seconds between steps, the minute's sample on time.
    const pause = 4000 + (step % 3) * 2000;
    const until = Date.now() + pause;
    while (Date.now() < until) {
      if (Date.now() >= nextSample) {
        await sample(app.pid, `minute ${samples.length}`, driver);
        nextSample += 60000;
      }
      await sleep(Math.min(250, Math.max(0, until - Date.now())));
    }
    if (!fs.existsSync(`/proc/${app.pid}`)) throw new Error('the app ended');
  }
  await sample(app.pid, 'end', driver);
  console.log(`== ${step} steps in ${((Date.now() - t0) / 60000).toFixed(1)} minutes${failures.size ? `; steps that did not complete: ${[...failures].filter(([k]) => !k.endsWith(':said')).map(([k, n]) => `${k} ×${n}`).join(', ')}` : ''}`);
  const errors = await driver.executeScript('return window.__pageErrors ?? []').catch(() => []);
  if (errors.length) console.log(`  page errors: ${errors.slice(0, 3).join(' | ')}`);
} catch (e) {
  console.log(`stopped early: ${String(e.message).split('\n').slice(0, 3).join(' ')}`);
} finally {
  if (samples.length) {
    const cols = [...new Set(samples.flatMap((s) => Object.keys(s.at)))];
    const order = (n) => (n === 'app' ? 0 : n.startsWith('web') ? 1 : n.startsWith('network') ? 2 : 3);
    cols.sort((a, b) => order(a) - order(b) || a.localeCompare(b));
    console.log('\n== PSS (MB) of every process under the app, each minute');
    console.log(['sample', ...cols, 'all', 'load'].map((c, i) => (i === 0 ? c.padEnd(10) : c.padStart(Math.max(8, c.length)))).join(' '));
    for (const s of samples) {
      const total = Object.values(s.at).reduce((a, b) => a + b, 0);
      console.log([s.label.padEnd(10), ...cols.map((c) => (s.at[c] === undefined ? '-' : MB(s.at[c])).padStart(Math.max(8, c.length))), MB(total).padStart(8), s.load.padStart(14)].join(' '));
    }
    const first = samples.find((s) => s.label === 'minute 1');
    const last = samples[samples.length - 1];
    if (first && last !== first) {
      const web = (s) => s.at['web 1'];
      const all = (s) => Object.values(s.at).reduce((a, b) => a + b, 0);
      console.log(`\n== the page's web process (web 1): ${MB(web(first))} MB after the first minute, ${MB(web(last))} MB at the ${last.label}: growth ${MB(web(last) - web(first))} MB (goal: within 30 MB); peak ${MB(Math.max(...samples.map(web).filter(Number.isFinite)))} MB`);
      console.log(`   the whole app: ${MB(all(first))} → ${MB(all(last))} MB (${MB(all(last) - all(first))} MB)`);
      console.log(`   its written pages (Private_Dirty): ${MB(first.written)} → ${MB(last.written)} MB (${MB(last.written - first.written)} MB)`);
    }
    console.log(`   load average now: ${load()}`);
  }
  if (app) await app.quit();
  home.cleanup();
}
