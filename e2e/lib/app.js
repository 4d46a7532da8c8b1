// Starts the real app under WebKitWebDriver and talks to its back end through the page bridge.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const binary = process.env.MORIV_BINARY ?? path.resolve(here, '../../build/src/moriv');
// The same program with its page built against the loopback fakes (e2e/fakes/build.json).
export const fakesBinary = process.env.MORIV_FAKES_BINARY ?? path.join(path.dirname(binary), 'moriv-fakes');

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function waitForPort(port, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => {
        s.end();
        resolve(true);
      });
      s.once('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-e2e-'));
  return {
    root,
    env: {
      HOME: root,
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'),
      XDG_CACHE_HOME: path.join(root, 'cache'),
      // CI may run without SHELL, and a plain terminal then tries /bin/zsh, which Debian lacks.
      SHELL: '/bin/bash',
    },
    cleanup() {
      try {
        fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch {
        /* the app's last writes */
      }
    },
  };
}

// The processes whose parent is `pid`, read from /proc.
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) found.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// Whether the process runs: not gone, not a zombie its parent has yet to reap.
export function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

// The driver waits for ever for an app that ended before its session started (a crash, or a
// start handed to an instance of the same profile that was still ending): the wait ends with the
// app, or after `deadlineMs`, and says which.
function startSession(builder, driverProc, deadlineMs) {
  const session = builder.build();
  return new Promise((resolve, reject) => {
    let app = null;
    const start = Date.now();
    const timer = setInterval(() => {
      if (app === null) app = childrenOf(driverProc.pid).find(running) ?? null;
      // One that ends at once may never be seen running: after a while, none at all is the same.
      if (app !== null ? !running(app) : Date.now() - start > 20000)
        fail(`the app (pid ${app}) ended before its session started`);
      else if (Date.now() - start > deadlineMs) fail(`no session after ${deadlineMs} ms (app pid ${app})`);
    }, 200);
    const fail = (why) => {
      clearInterval(timer);
      reject(new Error(why));
    };
    session.then(
      (driver) => {
        clearInterval(timer);
        resolve({ driver, app: app ?? childrenOf(driverProc.pid).find(running) ?? null });
      },
      (e) => {
        clearInterval(timer);
        reject(e);
      },
    );
  });
}

// One driver process per app, so each app gets its own environment. `extraArgs` follow the
// automation flag on the app's command line; the fourth argument is another build of the app to
// start: its path, or `{ binary }`.
export async function launch(home, extraEnv = {}, extraArgs = [], options = {}) {
  const program = typeof options === 'string' ? options : (options.binary ?? binary);
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...home.env, ...extraEnv, NO_COLOR: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driverProc.stdout.on('data', (d) => {
    log += d;
  });
  driverProc.stderr.on('data', (d) => {
    log += d;
  });
  try {
    await waitForPort(port, 10000);
    const { driver, app } = await startSession(
      new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
        browserName: 'Moriv',
        'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...extraArgs] },
      }),
      driverProc,
      90000,
    );
    await driver.manage().setTimeouts({ script: 15000 });
    freshScreenshots(driver);
    return {
      driver,
      pid: app,
      log: () => log,
      async quit() {
        try {
          await driver.quit();
        } catch {
          /* the app may already be gone */
        }
        // The next start of the same profile must not meet this one still ending.
        if (app !== null) {
          const end = Date.now() + 30000;
          while (running(app) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
          // One whose session the driver gave up on (a page it judged hung) would outlive the
          // driver and keep this test process waiting on the log pipe it holds.
          if (running(app)) {
            try {
              process.kill(app, 'SIGKILL');
            } catch {
              /* gone meanwhile */
            }
          }
        }
        driverProc.kill('SIGTERM');
        await new Promise((r) => {
          if (driverProc.exitCode !== null) r();
          else driverProc.once('exit', r);
          setTimeout(r, 3000);
        });
      },
    };
  } catch (e) {
    driverProc.kill('SIGKILL');
    throw new Error(`${e.message}\n${log}`, { cause: e });
  }
}

// The app's views draw without composited layers, and there a WebDriver screenshot waits for the
// view's next repaint: on an idle page it would wait for good. So a screenshot first keeps one pixel
// of the page repainting (a 1 px dot at 1% opacity, on for a frame, off for a frame) until it has
// been taken; the dot goes by itself after ten seconds at the latest.
function freshScreenshots(driver) {
  const take = driver.takeScreenshot.bind(driver);
  driver.takeScreenshot = async () => {
    await driver.executeScript(`
      if (!window.__e2eRepaint) {
        const dot = document.createElement('div');
        dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:#808080;opacity:0';
        document.documentElement.appendChild(dot);
        const until = performance.now() + 10000;
        const state = { dot, on: true };
        window.__e2eRepaint = state;
        const tick = (now) => {
          if (!state.on || now > until) { dot.remove(); if (window.__e2eRepaint === state) window.__e2eRepaint = null; return; }
          dot.style.opacity = dot.style.opacity === '0' ? '0.01' : '0';
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }`);
    try {
      return await take();
    } finally {
      await driver.executeScript('if (window.__e2eRepaint) window.__e2eRepaint.on = false;').catch(() => {});
    }
  };
}

// The program started again, as the desktop's link handler would: with the link as its only
// argument. It hands the start to the running one and ends; resolves to its exit code and output.
export function launchAgain(home, link, program = binary) {
  return new Promise((resolve, reject) => {
    const proc = spawn(program, [link], {
      env: { ...process.env, ...home.env, NO_COLOR: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
    });
    proc.stderr.on('data', (d) => {
      out += d;
    });
    const timer = setTimeout(() => proc.kill('SIGKILL'), 60000);
    proc.once('error', reject);
    proc.once('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, out });
    });
  });
}

// Calls a command through the page's bridge; resolves to {ok} or {err}.
export async function call(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__MORIV_IPC__.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])
       .then((ok) => done({ ok: ok === undefined ? null : ok }), (err) => done({ err: String(err) }));`,
    cmd,
    args ?? null,
  );
}

export async function waitFor(fn, deadlineMs = 10000, what = 'condition') {
  const end = Date.now() + deadlineMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
    } catch (e) {
      // The page redrew the element between finding and reading it: read again.
      if (e?.name !== 'StaleElementReferenceError') throw e;
      last = undefined;
    }
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// Reads with `read()` until `check` holds for a reading, and answers that reading. A failure adds
// `describe(last reading)` to its message.
export async function waitForReading(
  read,
  check,
  what,
  deadlineMs = 20000,
  describe = (last) => `last view: ${JSON.stringify(last)}`,
) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await read();
        return check(last) ? last : null;
      },
      deadlineMs,
      what,
    );
  } catch (e) {
    e.message += `\n${await describe(last)}`;
    throw e;
  }
}
