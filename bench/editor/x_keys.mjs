// Real keys through the X server (xdotool), as a person's reach the page: 36 characters sent
// as fast as xdotool types them into the app's editor on a small file, then into the same view
// alone over the window in the same page, in turns. Prints, per turn, how long after the last key
// was sent the page saw its keydown (the backlog the page had to work off). WebDriver's keys
// reach the page without the UI process's event queue; these go through it. Figures only.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/x_keys.mjs [--runs N]
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { By, app, buildBare, launchWithFile, median, runsArg, showFiles } from './common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = runsArg();
const SMALL = 'export function add(a: number, b: number): number {\n  return a + b;\n}\n'.repeat(20);
const TEXT = 'abcdefghijklmnopqrstuvwxyz0123456789';
const PROBE = `
  window.__kd = [];
  if (!window.__kdProbe) {
    window.__kdProbe = true;
    document.addEventListener('keydown', () => window.__kd.push(Date.now()), true);
  }`;
const MOUNT = `
  window.__b = window.__bareFields.editor(arguments[0]);
  const editors = document.querySelectorAll('.cm-editor');
  editors[editors.length - 1].dataset.bare = '1';
  window.__b.focus();`;
const UNMOUNT = `window.__b.destroy(); document.querySelectorAll('.cm-editor[data-bare]').forEach((e) => e.remove());`;
const APP_FOCUS = 'document.querySelector("[data-testid=code-editor] .cm-content").focus()';
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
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
const { home, started, row } = await launchWithFile('small.ts', SMALL);
const { driver } = started;
try {
  await app.waitFor(async () => (await driver.findElements(By.css('button[aria-label="Files"]'))).length > 0, 90000, 'the Files button');
  await showFiles(driver);
  await driver.findElement(By.xpath(row)).click();
  await app.waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".cm-editor")'), 30000, 'the editor focused');
  xdotool('windowfocus', '--sync', xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').pop());
  await driver.executeScript(bare);
  const behind = { app: [], alone: [] };
  for (let i = 0; i < runs; i++) {
    await driver.executeScript(APP_FOCUS);
    const a = await typeX(driver);
    await driver.executeScript(MOUNT, SMALL);
    const b = await typeX(driver);
    await driver.executeScript(UNMOUNT);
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
