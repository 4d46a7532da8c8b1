// Where a key's time goes in the app's editor, on a small file: the page's nodes that change
// per key outside the code view; the same keys with one part of the page after another out of
// the layout (display: none); and the app's own view factory alone (bare.ts of bench/fields) put
// over the whole window, as a box in the editor's place, and inside the editor's own container.
// Keys are typed in rounds, each case once a round, so a load that changes during the run
// weighs on every case alike. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/where_keys_go.mjs
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  FOCUS_APP_VIEW,
  MOUNT_ALONE,
  SMALL_TS,
  UNMOUNT_ALONE,
  buildBare,
  launchInEditor,
  median,
  typeKeys,
} from './common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const KEYS = 20;
const ROUNDS = 3;

// Notes which elements outside the code view change while keys are typed.
const CHANGES = `
  window.__changes = new Map();
  const name = (n) => {
    const el = n.nodeType === 1 ? n : n.parentElement;
    const owner = el?.closest('[data-testid]');
    return owner ? owner.getAttribute('data-testid') : el ? el.tagName.toLowerCase() : '?';
  };
  window.__changeObserver = new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      if (el?.closest('.cm-editor')) continue;
      const k = r.type + ' ' + name(r.target) + (r.attributeName ? ' @' + r.attributeName : '');
      window.__changes.set(k, (window.__changes.get(k) ?? 0) + 1);
    }
  });
  window.__changeObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`;

const STYLE = `
  document.querySelectorAll('style[data-bench]').forEach((s) => s.remove());
  if (!arguments[0]) return;
  const s = document.createElement('style');
  s.nonce = document.querySelector('style[nonce]')?.nonce ?? '';
  s.dataset.bench = '1';
  s.textContent = arguments[0].includes('{') ? arguments[0] : arguments[0] + '{display:none !important}';
  document.head.appendChild(s);`;

const parts = [
  ['status bar hidden', '[data-testid="status-bar"]'],
  // Laid out but not painted; and only the line and column out of the layout.
  ['status bar invisible', '[data-testid="status-bar"]{visibility:hidden !important}'],
  ['line and column hidden', '[data-testid="cursor-position"]'],
  ['tab strip hidden', '[data-testid="editor-tabs"]'],
  ['side panel hidden', '[data-testid="side-panel"]'],
  ['terminal area hidden', '[data-testid="work-column"] > div:last-child'],
];
const places = ['over the window', 'box in its place', 'in its container'];

const bare = await buildBare(path.join(here, '../fields/bare.tsx'), 'bareFields');
const { home, started, driver } = await launchInEditor('small.ts', SMALL_TS);
try {
  await driver.executeScript(CHANGES);
  await typeKeys(driver, KEYS);
  const changes = await driver.executeScript('window.__changeObserver.disconnect(); return [...window.__changes.entries()]');
  console.log(`changes outside the code view during ${KEYS} keys:`);
  for (const [k, n] of changes.sort((a, b) => b[1] - a[1])) console.log(`  ${n}\t${k}`);

  await driver.executeScript(bare);
  const keys = {};
  const add = (label, ks) => (keys[label] ??= []).push(...ks);
  for (let round = 0; round < ROUNDS; round++) {
    await driver.executeScript(FOCUS_APP_VIEW);
    add('app', await typeKeys(driver, KEYS));
    for (const [label, css] of parts) {
      await driver.executeScript(STYLE, css);
      await driver.executeScript(FOCUS_APP_VIEW);
      add(`app, ${label}`, await typeKeys(driver, KEYS));
    }
    await driver.executeScript(STYLE, '');
    for (const where of places) {
      await driver.executeScript(MOUNT_ALONE, SMALL_TS, where);
      add(`view alone, ${where}`, await typeKeys(driver, KEYS));
      await driver.executeScript(UNMOUNT_ALONE);
    }
  }
  console.log(`keydown → next frame, median of ${ROUNDS} × ${KEYS} keys:`);
  for (const [label, ks] of Object.entries(keys)) console.log(`  ${label.padEnd(34)} ${median(ks).toFixed(1)} ms`);
} finally {
  await started.quit();
  home.cleanup();
}
