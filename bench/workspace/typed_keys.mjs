// What typing into a terminal leaves in the page's web process: lines typed with real X keys
// (xdotool) into the shell, each of a kind of key (letters only, letters and spaces), and after
// each round, once collected (a heap snapshot through WebKit's inspector collects first), the web
// process's anonymous memory, the live JavaScript heap, whether WebKit holds undo steps and what
// the emulator's hidden input field holds. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/workspace/typed_keys.mjs \
//     [--app BINARY] [--lines N] [--rounds N]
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
const lines = Number(argOf('--lines', 40));
const rounds = Number(argOf('--rounds', 3));
const { launch, waitFor, makeHome, freePort } = await import(path.join(repo, 'e2e/lib/app.js'));
const { waitForMainShown, storeSettings } = await import(path.join(repo, 'e2e/lib/page.js'));
const { gitProject } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { endApp, pageScripts, pageWebProcess } = await import(path.join(here, 'webMemory.mjs'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...a) => execFileSync('xdotool', a, { encoding: 'utf8' }).trim();

// Each line is typed, then erased with Ctrl+U: the shell runs nothing and the screen stays the same.
const KINDS = [
  ['letters', () => `echo${'x'.repeat(40)}`],
  ['letters and spaces', () => `echo ${'x '.repeat(20)}`],
];

const home = makeHome();
const dir = gitProject(home.root, 'p', { 'main.js': 'console.log(1);\n' });
const first = await launch(home);
await waitForMainShown(first.driver);
await storeSettings(first.driver, [['lastProjectPath', dir]]);
await first.quit();
const port = await freePort();
const app = spawn(binary, [], { stdio: 'ignore', env: { ...process.env, ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } });
console.log(`== app ${binary}; ${rounds} rounds of ${lines} lines of each kind`);
try {
  const page = await waitFor(
    () => pageScripts(port, (url) => url.startsWith('moriv-app') && !url.includes('splash')).catch(() => null),
    60000,
    "the page's inspector",
  );
  const ev = (e) => page.evaluate(e);
  await waitFor(
    async () => /[#$] *$/.test((await ev(`document.querySelector('[data-testid="terminal-output"]')?.textContent.trim() ?? ''`)) ?? ''),
    60000,
    'the shell',
  );
  const pid = pageWebProcess(app.pid);
  const anonMb = () => Number(/^Anonymous:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]) / 1024;
  const win = xdo('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  await ev(`document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-helper-textarea')?.focus()`);
  xdo('windowfocus', '--sync', win);
  const measure = async () => {
    const data = JSON.parse(await page.heapSnapshot());
    let heap = 0;
    for (let i = 0; i < data.nodes.length; i += 4) heap += data.nodes[i + 1];
    const state = JSON.parse(
      await ev(`JSON.stringify({ undo: document.queryCommandEnabled('undo'),
        field: document.querySelector('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-helper-textarea')?.value.length })`),
    );
    return { anon: anonMb(), heap: heap / 1048576, ...state };
  };
  await sleep(2000);
  const start = await measure();
  console.log(`start: anonymous ${start.anon.toFixed(1)} MB, live heap ${start.heap.toFixed(1)} MB, undo steps ${start.undo ? 'yes' : 'none'}`);
  for (const [kind, line] of KINDS) {
    for (let round = 1; round <= rounds; round++) {
      const before = await measure();
      let keys = 0;
      for (let i = 0; i < lines; i++) {
        const text = line();
        xdo('type', '--delay', '5', text);
        xdo('key', 'ctrl+u');
        keys += text.length + 1;
      }
      await sleep(1500);
      const after = await measure();
      console.log(
        `${kind}, round ${round}: ${keys} keys, anonymous ${before.anon.toFixed(1)} → ${after.anon.toFixed(1)} MB ` +
          `(${(((after.anon - before.anon) * 1024 * 1024) / keys).toFixed(0)} B a key), live heap ${after.heap.toFixed(1)} MB, ` +
          `undo steps ${after.undo ? 'yes' : 'none'}, input field ${after.field} characters`,
      );
    }
  }
  page.close();
} finally {
  await endApp(app);
  home.cleanup();
}
