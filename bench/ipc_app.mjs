// Page-call round trip in the real app: starts it under WebKitWebDriver (as the end-to-end tests
// do), waits until its page has finished starting, then runs the shared call loop in the page with
// the bridge's invoke('get_os_locale'), then with invoke('plugin:app|version'), and prints the page's
// figures as one JSON line each.
//
//   node bench/ipc_app.mjs BINARY [calls] [warmup] [--bare]
//
// With --bare, BINARY is bench_bare_view, driven the same way (its page's window.__BENCH__.invoke,
// answered at once), so the app is also compared with a bare view under the same automation.
// The program runs on a fresh temporary HOME that is removed afterwards.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { Builder } = await import(path.join(here, '../e2e/node_modules/selenium-webdriver/index.js'));
const { freePort, waitForPort } = await import(path.join(here, '../e2e/lib/app.js'));

const bare = process.argv.includes('--bare');
const [binary, callsArg, warmupArg] = process.argv.slice(2).filter((a) => a !== '--bare');
if (!binary) {
  console.error('usage: node ipc_app.mjs BINARY [calls] [warmup] [--bare]');
  process.exit(2);
}
const calls = Number(callsArg ?? 1000);
const warmup = Number(warmupArg ?? 50);
const loopSource = fs.readFileSync(path.join(here, 'call_loop.js'), 'utf8');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-bench-'));
const env = {
  ...process.env,
  HOME: root,
  XDG_CONFIG_HOME: path.join(root, 'config'),
  XDG_DATA_HOME: path.join(root, 'data'),
  XDG_CACHE_HOME: path.join(root, 'cache'),
  NO_COLOR: '1',
};
const port = await freePort();
const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
  env, stdio: ['ignore', 'ignore', 'pipe'],
});
let driverLog = '';
driverProc.stderr.on('data', (d) => { driverLog += d; });

let driver;
let exitCode = 0;
// Nothing here may hang the benchmark run.
const guard = setTimeout(() => {
  console.log(JSON.stringify({ error: 'the app run did not finish within 120 s' }));
  driverProc.kill('SIGKILL');
  process.exit(2);
}, 120_000);
try {
  await waitForPort(port, 10_000);
  driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: bare ? 'Bare' : 'Moriv',
      'webkitgtk:browserOptions': { binary, args: bare ? ['--automation', '--mode', 'immediate'] : ['--automation'] },
    })
    .build();
  await driver.manage().setTimeouts({ script: 90_000 });

  // The page has started when its start-up overlay is gone (it fades out after "main" is shown).
  const end = Date.now() + 30_000;
  let started = false;
  while (Date.now() < end) {
    started = await driver.executeScript(bare ? `return document.readyState === 'complete' && !!window.__BENCH__;` :
      `return document.readyState === 'complete' && !!window.__MORIV_IPC__ &&
              !!document.getElementById('root') && document.getElementById('root').childElementCount > 0 &&
              !document.querySelector('[data-testid="splash-overlay"]');`);
    if (started) break;
    await sleep(100);
  }
  // Let the start-up's own calls and listeners settle before timing.
  await sleep(1000);

  // What the page does on its own: animations running (each repaints a frame at a time, in the
  // web process and the window's process both) and how often a zero-delay task gets its turn in
  // 200 ms (a busy page gets fewer). The calls are timed once the page has come to rest (no
  // animation, at least 50 turns: the background fetch of the later chunks done), or after 30 s;
  // how long that took is printed with the figures.
  const probe = () => driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const running = document.getAnimations().filter((a) => a.playState === 'running')
      .map((a) => (a.effect && a.effect.target && a.effect.target.getAttribute && a.effect.target.getAttribute('class') || '?').slice(0, 40));
    const channel = new MessageChannel();
    let turns = 0;
    const end = performance.now() + 200;
    channel.port1.onmessage = () => {
      turns += 1;
      if (performance.now() < end) channel.port2.postMessage(0);
      else done({ animations: running.length, animated: running.slice(0, 3), turnsIn200ms: turns });
    };
    channel.port2.postMessage(0);`);
  const restStart = Date.now();
  const atStart = await probe();
  let page = atStart;
  while (Date.now() - restStart < 30_000 && (page.animations > 0 || page.turnsIn200ms < 50)) {
    await sleep(300);
    page = await probe();
  }
  page = { ...page, atStart, restMs: Date.now() - restStart };

  // get_os_locale goes through the command thread; plugin:app|version is answered on the main
  // thread at once, so the difference between the two is the command-thread hop.
  const bridge = bare ? 'window.__BENCH__' : 'window.__MORIV_IPC__';
  for (const cmd of bare ? ['get_os_locale'] : ['get_os_locale', 'plugin:app|version']) {
    const result = await driver.executeAsyncScript(
      `${loopSource}
       const done = arguments[arguments.length - 1];
       callLoop(() => ${bridge}.invoke(arguments[2]), arguments[0], arguments[1], 10)
         .then(done, (e) => done({ error: String(e) }));`,
      calls, warmup, cmd);
    console.log(JSON.stringify({ cmd, ...result, pageStarted: started, page }));
  }
} catch (e) {
  console.log(JSON.stringify({ error: String(e && e.message || e), log: driverLog.slice(-2000) }));
  exitCode = 2;
} finally {
  try { if (driver) await driver.quit(); } catch { /* the app may already be gone */ }
  driverProc.kill('SIGTERM');
  await new Promise((r) => { if (driverProc.exitCode !== null) r(); else driverProc.once('exit', r); setTimeout(r, 3000); });
  clearTimeout(guard);
  try { fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); } catch { /* the app's last writes */ }
}
process.exit(exitCode);
