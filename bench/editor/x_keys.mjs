// Real keys through the X server (xdotool), as a person's reach the page: 36 characters sent
// as fast as xdotool types them into the app's editor on a small file, then into the same view
// alone over the window in the same page, in turns. Prints, per turn, how long after the last key
// was sent the page saw its keydown (the backlog the page had to work off). WebDriver's keys
// reach the page without the UI process's event queue; these go through it. Figures only.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/x_keys.mjs [--runs N]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  FOCUS_APP_VIEW,
  MOUNT_ALONE,
  SMALL_TS,
  UNMOUNT_ALONE,
  app,
  buildBare,
  launchInEditor,
  median,
  runsArg,
} from './common.mjs';
import { xdotool } from '../../e2e/lib/workspace.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = runsArg();
const TEXT = 'abcdefghijklmnopqrstuvwxyz0123456789';
const PROBE = `
  window.__kd = [];
  if (!window.__kdProbe) {
    window.__kdProbe = true;
    document.addEventListener('keydown', () => window.__kd.push(Date.now()), true);
  }`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function typeX(driver) {
  await driver.executeScript(PROBE);
  await sleep(300);
  const t0 = Date.now();
  xdotool('type', '--delay', '25', TEXT);
  const sent = Date.now();
  await app.waitFor(() => driver.executeScript('return window.__kd.length >= arguments[0]', TEXT.length), 60000, 'the keys');
  const kd = await driver.executeScript('return window.__kd');
  return { sentMs: sent - t0, behindMs: kd[kd.length - 1] - sent };
}

const bare = await buildBare(path.join(here, '../fields/bare.tsx'), 'bareFields');
const { home, started, driver } = await launchInEditor('small.ts', SMALL_TS);
try {
  xdotool('windowfocus', '--sync', xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').pop());
  await driver.executeScript(bare);
  const behind = { app: [], alone: [] };
  for (let i = 0; i < runs; i++) {
    await driver.executeScript(FOCUS_APP_VIEW);
    const a = await typeX(driver);
    await driver.executeScript(MOUNT_ALONE, SMALL_TS);
    const b = await typeX(driver);
    await driver.executeScript(UNMOUNT_ALONE);
    behind.app.push(a.behindMs);
    behind.alone.push(b.behindMs);
    console.log(`turn ${i + 1}: ${TEXT.length} keys sent in ${a.sentMs} / ${b.sentMs} ms; the last seen ${a.behindMs} ms after (app) / ${b.behindMs} ms after (view alone)`);
  }
  const ma = median(behind.app);
  const mb = median(behind.alone);
  console.log(`backlog after the last key, median of ${runs}: app ${ma} ms, view alone ${mb} ms, ratio ${(ma / mb).toFixed(2)}`);
} finally {
  await started.quit();
  home.cleanup();
}
