// Helpers for tests of the page's own start-up: the windows it ends with, its settings rows,
// and artifacts kept from a run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, waitFor } from './app.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const artifactsDir = path.resolve(here, '../artifacts');

// Every settings key the page reads or writes at start-up or in the settings dialog.
export const SETTINGS_KEYS = [
  'shell',
  'fontSize',
  'fontFamily',
  'locale',
  'autoOpenPreview',
  'wordWrap',
  'showLineNumbers',
  'tabSize',
  'splitRatio',
  'editorSplitRatio',
  'onboardingComplete',
  'previewOpen',
  'mentorOpen',
  'mentorWidth',
  'lastProjectPath',
  'lastLaunchConfigId',
  'supabase_auth_token',
];

// Resolves once the page has finished starting: only "main" left, and it is visible. The
// deadline is generous: a loaded machine can take long to start the web processes.
export async function waitForMainShown(driver, deadlineMs = 60000) {
  const labels = await waitFor(
    async () => {
      const r = await call(driver, 'plugin:window|get_all_windows');
      return r.ok && r.ok.length === 1 ? r.ok : null;
    },
    deadlineMs,
    'the splash window to close',
  );
  assert.deepEqual(labels, ['main']);
  assert.deepEqual(await call(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true });
}

// Resolves once the splash that fades over the window is gone: until then it takes the clicks.
export async function waitForSplashGone(driver, deadlineMs = 20000, what = 'the splash overlay to go') {
  await waitFor(
    () => driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]')`),
    deadlineMs,
    what,
  );
}

// Stores each [key, value] pair through the page bridge, failing on the first refused write.
export async function storeSettings(driver, pairs) {
  for (const [key, value] of pairs) {
    const r = await call(driver, 'db_set_setting', { key, value });
    assert.deepEqual(r, { ok: null }, `db_set_setting ${key} (${value.length} chars)`);
  }
}

// Whether the page still runs its scripts and shows the workspace frame, not the crash screen.
export async function pageState(driver) {
  return driver.executeScript(`
    const body = document.body ? document.body.textContent : '';
    return {
      header: !!document.querySelector('header'),
      workspace: !!document.querySelector('[data-testid="workspace-area"]'),
      crashed: /critical error|критическая ошибка/.test(body),
      settingsLabel: document.querySelector('header button[aria-label]')?.getAttribute('aria-label') ?? null,
    };`);
}

// Resolves once the page's transitions and one-off animations are over (notifications come and go
// on their own, and looping decorations such as the logo's float, endless or a few rounds long, do
// not count) and it has drawn two more frames: a screenshot then shows where they end, and a click
// lands where the target stays.
export async function waitForStill(driver, deadlineMs = 10000) {
  await waitFor(
    () =>
      driver.executeScript(`return document.getAnimations().every((a) => a.playState !== 'running'
    || a.effect?.getTiming().iterations > 1 || a.effect?.target?.closest?.('[data-sonner-toaster]'))`),
    deadlineMs,
    'the page to settle',
  );
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
}

export function saveArtifact(name, data, encoding) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  fs.writeFileSync(file, data, encoding);
  return file;
}

// The screen as X shows it, menus, child views and a window manager's frame included (a page
// screenshot has none of them): the area `geo` ({X, Y, WIDTH, HEIGHT}) of the root window, or all
// of it, kept as an artifact. The picture is for people: answers whether it was taken.
export function screenArtifact(name, geo = null) {
  const grab = `
import sys, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
root = Gdk.get_default_root_window()
x, y, w, h = map(int, sys.argv[2:6]) if len(sys.argv) > 2 else (0, 0, root.get_width(), root.get_height())
Gdk.pixbuf_get_from_window(root, x, y, w, h).savev(sys.argv[1], 'png', [], [])`;
  fs.mkdirSync(artifactsDir, { recursive: true });
  const area = geo ? [geo.X, geo.Y, geo.WIDTH, geo.HEIGHT].map(String) : [];
  try {
    execFileSync('/usr/bin/python3', ['-c', grab, `${artifactsDir}/${name}`, ...area], {
      stdio: 'ignore',
      timeout: 20000,
    });
    return true;
  } catch {
    return false;
  }
}
