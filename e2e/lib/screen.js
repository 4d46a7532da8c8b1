// X screens of their own for a test: a size the suite's screen is not, or a window manager.
import { execFileSync, spawn } from 'node:child_process';
import { waitFor } from './app.js';

// Openbox on the current display, once it says it runs: it frames the windows (a title bar with a
// close button) and binds Alt+F4 to close.
export async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await waitFor(
    () => {
      try {
        return /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }));
      } catch {
        return false;
      }
    },
    20000,
    'the window manager',
  );
  return wm;
}

// Ends a window manager `startWindowManager` started, once it is gone: the next one on the same
// display would otherwise find it still holding the screen and leave.
export async function stopWindowManager(wm) {
  if (wm.exitCode !== null || wm.signalCode !== null) return;
  const gone = new Promise((resolve) => wm.once('exit', resolve));
  wm.kill('SIGTERM');
  await Promise.race([gone, new Promise((resolve) => setTimeout(resolve, 10000))]);
}

// An X screen of `size` (with openbox framing the windows when `wm`) for the length of `fn`. The
// helpers of lib/ and the apps started meanwhile go to it through DISPLAY, set in the test file's
// process (each test file runs in a process of its own) and put back after.
export async function onScreen(size, wm, fn) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const before = process.env.DISPLAY;
  let openbox = null;
  try {
    const number = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('Xvfb named no display')), 20000);
      xvfb.stdio[3].on('data', (d) => {
        out += d;
        if (out.includes('\n')) {
          clearTimeout(timer);
          resolve(out.trim());
        }
      });
      xvfb.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
    });
    process.env.DISPLAY = `:${number}`;
    if (wm) openbox = await startWindowManager();
    return await fn();
  } finally {
    process.env.DISPLAY = before;
    if (openbox) await stopWindowManager(openbox);
    xvfb.kill();
  }
}
