// What the page's JavaScript holds live while a learner works: the soak's steps without WebDriver
// (whose automation session keeps WebKit's remote inspector from the page), driven through the
// inspector (clicks in the page) and real X keys (xdotool), with a heap snapshot every `--every`
// steps. A snapshot collects first, so each line is after a full collection: the web process's
// anonymous memory then, the live heap, the DOM's element count and the classes that grew most
// since the first snapshot (bytes / cells). Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/workspace/live_heap.mjs \
//     [--app BINARY] [--steps N] [--every N] [--kinds shell,output,files,css,keys,tabs,switch,undo]
//
// Kinds, taken in turn: shell (ls, git status, seq typed), output (a 200-line loop), files
// (main.js and README.md opened, README.md closed), css (style.css edited and saved), keys (a line
// typed and erased), tabs (three terminals, one running `top`, shown in turn), switch (a second
// project and back through the switcher), undo (500 of WebKit's own text inserts into a
// contenteditable element, each of which leaves WebKit an undo step).
import fs from 'node:fs';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const argOf = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const binary = path.resolve(argOf('--app', process.env.MORIV_BINARY ?? path.join(repo, 'build/src/moriv')));
process.env.MORIV_BINARY = binary;
const steps = Number(argOf('--steps', 60));
const every = Number(argOf('--every', 15));
const kinds = argOf('--kinds', 'shell,output,files,css,keys').split(',');
const { launch, waitFor, makeHome, freePort } = await import(path.join(repo, 'e2e/lib/app.js'));
const { waitForMainShown, storeSettings } = await import(path.join(repo, 'e2e/lib/page.js'));
const { gitProject } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { endApp, pageScripts, pageWebProcess } = await import(path.join(here, 'webMemory.mjs'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...a) => execFileSync('xdotool', a, { encoding: 'utf8' }).trim();

const home = makeHome();
const dir = gitProject(home.root, 'p', { 'main.js': 'console.log(1);\n', 'README.md': '# r\n', 'style.css': 'body {}\n' });
const other = gitProject(home.root, 'q', { 'other.js': 'console.log(2);\n' });
// Started under WebDriver first to pass the wizard and know both projects; then as a user starts it.
for (const last of kinds.includes('switch') ? [other, dir] : [dir]) {
  const first = await launch(home);
  await waitForMainShown(first.driver);
  if (last === dir && kinds.includes('switch')) await sleep(8000);
  await storeSettings(first.driver, [['lastProjectPath', last]]);
  await first.quit();
}
const port = await freePort();
const app = spawn(binary, [], { stdio: 'ignore', env: { ...process.env, ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } });
let page = null;
try {
  page = await waitFor(
    () => pageScripts(port, (url) => url.startsWith('moriv-app') && !url.includes('splash')).catch(() => null),
    60000,
    "the page's inspector",
  );
  const ev = (expression) => page.evaluate(expression);
  await waitFor(
    async () => /[#$] *$/.test((await ev(`document.querySelector('[data-testid="terminal-output"]')?.textContent.trim() ?? ''`)) ?? ''),
    60000,
    'the shell',
  );

  // The page's web process.
  const webPid = pageWebProcess(app.pid);
  const anonMb = () => (Number(/^Anonymous:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${webPid}/smaps_rollup`, 'utf8'))[1]) / 1024).toFixed(1);

  let first = null;
  const snap = async (label) => {
    const data = JSON.parse(await page.heapSnapshot());
    const bytes = new Map();
    const cells = new Map();
    let total = 0;
    for (let i = 0; i < data.nodes.length; i += 4) {
      const name = data.nodeClassNames[data.nodes[i + 2]];
      total += data.nodes[i + 1];
      bytes.set(name, (bytes.get(name) ?? 0) + data.nodes[i + 1]);
      cells.set(name, (cells.get(name) ?? 0) + 1);
    }
    const elements = await ev(`document.getElementsByTagName('*').length`);
    console.log(`${label}: anonymous ${anonMb()} MB, live heap ${(total / 1048576).toFixed(2)} MB in ${data.nodes.length / 4} cells, ${elements} elements`);
    if (!first) first = { bytes, cells };
    else {
      const grown = [...bytes]
        .map(([k, b]) => [k, b - (first.bytes.get(k) ?? 0), (cells.get(k) ?? 0) - (first.cells.get(k) ?? 0)])
        .sort((a, b) => b[1] - a[1])
        .slice(0, 8);
      console.log(`   grown since the first: ${grown.map(([k, b, c]) => `${k} ${(b / 1024).toFixed(0)} KB/${c}`).join(', ')}`);
    }
  };

  const win = xdo('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  const focusTerminal = async () => {
    await ev(`document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-helper-textarea')?.focus()`);
    xdo('windowfocus', '--sync', win);
  };
  const typeLine = (line) => {
    xdo('type', '--delay', '10', line);
    xdo('key', 'Return');
  };
  const clickFile = (name) =>
    ev(`Array.from(document.querySelectorAll('[data-testid="file-entry"]')).find((e) => e.textContent.trim() === '${name}')?.click()`);

  if (kinds.includes('tabs')) {
    for (let i = 0; i < 2; i++) {
      await ev(`document.querySelector('[data-testid="new-terminal"]')?.click()`);
      await sleep(1000);
      await ev(`Array.from(document.querySelectorAll('[data-testid="new-terminal-menu"] button')).find((b) => b.textContent.trim() === 'Terminal')?.click()`);
      await sleep(3000);
    }
    await ev(`document.querySelectorAll('[data-testid="terminal-row"]')[1]?.click()`);
    await sleep(1000);
    await focusTerminal();
    typeLine('top -d 1');
    await sleep(3000);
  }
  console.log(`== ${binary}, ${steps} steps of ${kinds.join(', ')}, a snapshot every ${every}`);
  await snap('start');
  for (let step = 1; step <= steps; step++) {
    const kind = kinds[step % kinds.length];
    if (kind === 'shell') {
      await focusTerminal();
      typeLine(`ls -la && git status --short && seq 1 ${1000 + (step % 7) * 500} | tail -n 3`);
    } else if (kind === 'output') {
      await focusTerminal();
      typeLine('for i in $(seq 1 200); do echo "line $i of the output"; done; git log --oneline | head -n 3');
    } else if (kind === 'files') {
      await clickFile('main.js');
      await sleep(800);
      await clickFile('README.md');
      await sleep(800);
      await ev(`document.querySelector('[data-testid="editor-tab"][data-path$="/README.md"] [data-testid="editor-tab-close"]')?.click()`);
    } else if (kind === 'css') {
      await clickFile('style.css');
      await sleep(800);
      await ev(`document.querySelector('.cm-content')?.focus()`);
      xdo('windowfocus', '--sync', win);
      xdo('key', 'ctrl+End');
      typeLine(`h1 { color: #${(0x100000 + step * 2731).toString(16).slice(-6)}; }`);
      xdo('key', 'ctrl+s');
    } else if (kind === 'undo') {
      // WebKit's own edits without the editor: 500 inserts into a contenteditable element.
      await ev(`(() => {
        let d = document.getElementById('undo-probe');
        if (!d) {
          d = document.createElement('div');
          d.id = 'undo-probe';
          d.contentEditable = 'true';
          d.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:40px;overflow:hidden;white-space:pre';
          document.body.append(d);
        }
        d.focus();
        for (let i = 0; i < 500; i++) document.execCommand('insertText', false, 'hello world ' + i + '\\n');
        d.textContent = '';
      })()`);
    } else if (kind === 'keys') {
      await focusTerminal();
      xdo('type', '--delay', '10', 'echo hello there');
      xdo('key', 'ctrl+u');
    } else if (kind === 'tabs') {
      await ev(`document.querySelectorAll('[data-testid="terminal-row"]')[${step % 3}]?.click()`);
    } else if (kind === 'switch') {
      await ev(`document.querySelector('[data-testid="project-switcher"]')?.click()`);
      await sleep(1000);
      const to = step % 2 ? 'q' : 'p';
      await ev(`Array.from(document.querySelectorAll('[role="dialog"] button')).find((b) => b.textContent.trim().startsWith('${to}'))?.click()`);
      await sleep(4000);
    }
    await sleep(3000);
    if (step % every === 0) await snap(`step ${step}`);
  }
  await sleep(35000);
  await snap('35 s later');
} finally {
  page?.close();
  await endApp(app);
  home.cleanup();
}
