// The main window as the desktop sees it, each test on an X screen of its own: the first window
// fits a laptop's 1366 x 768 screen; under a window manager its size, place and maximised state
// come back at the next start; Moriv ▸ Hide takes it off the screen until the program is started
// again, which brings it back; and the menu bar's text can be read on the window's background.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { describe, test } from 'node:test';
import { binary, call, makeHome, running, waitFor } from '../lib/app.js';
import { artifactsDir, screenArtifact, waitForSplashGone } from '../lib/page.js';
import { onScreen } from '../lib/screen.js';
import { altF4, openAppMenu, windowGeometry, withApp, xdotool } from '../lib/workspace.js';

// The visible main window (GTK keeps a small hidden one of the same name): its id and geometry.
function mainWindow() {
  let ids;
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n').filter(Boolean);
  } catch {
    return null; // none visible
  }
  const all = ids.map((id) => ({ id, ...windowGeometry(id) }));
  return all.sort((a, b) => b.WIDTH * b.HEIGHT - a.WIDTH * a.HEIGHT)[0] ?? null;
}

const box = (w) => w && { x: w.X, y: w.Y, width: w.WIDTH, height: w.HEIGHT };

// The place the program keeps in its settings, once it is `check`'s.
async function keptPlace(driver, check, what) {
  let last = null;
  return waitFor(
    async () => {
      const r = await call(driver, 'db_get_setting', { key: 'windowGeometry' });
      last = r.ok;
      const place = r.ok ? JSON.parse(r.ok) : null;
      return place && check(place) ? place : null;
    },
    20000,
    what,
  ).catch((e) => {
    e.message += ` (last: ${last})`;
    throw e;
  });
}

// Maximises or restores the window as the window manager's own button would: a _NET_WM_STATE
// request sent to the root window by another client.
function wmState(id, maximize) {
  execFileSync(
    '/usr/bin/python3',
    [
      '-c',
      `
import sys, gi
gi.require_version('Gdk', '3.0'); gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkX11
Gdk.init([])
w = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))
w.maximize() if sys.argv[2] == '1' else w.unmaximize()
Gdk.Display.get_default().flush()`,
      String(id),
      maximize ? '1' : '0',
    ],
    { timeout: 20000, env: { ...process.env, NO_AT_BRIDGE: '1' } },
  );
}

// The contrast of the menu bar's text, from the X screen's pixels of the bar's titles: the
// background is the commonest colour there, the text the colour furthest from it (a glyph's stem
// reaches the text's full colour), and the ratio is WCAG's, of their relative luminances.
const CONTRAST = `
import json, sys, gi
from collections import Counter
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
x, y, w, h = map(int, sys.argv[2:6])
pb = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
pb.savev(sys.argv[1], 'png', [], [])
nc, rs, px = pb.get_n_channels(), pb.get_rowstride(), pb.get_pixels()
colours = [tuple(px[j * rs + i * nc: j * rs + i * nc + 3]) for j in range(h) for i in range(w)]
def lum(c):
    ch = [v / 255 for v in c]
    ch = [v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4 for v in ch]
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2]
def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
background = Counter(colours).most_common(1)[0][0]
text = max(colours, key=lambda c: ratio(c, background))
print(json.dumps({'background': background, 'text': text, 'ratio': ratio(text, background)}))
`;

describe('the main window on the screen', () => {
  test('the first window fits a 1366 x 768 screen, centred', { timeout: 120000 }, async () => {
    const home = makeHome();
    try {
      await onScreen('1366x768', false, () =>
        withApp(home, async () => {
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          screenArtifact('window-1366x768.png');
          assert.ok(w.X >= 0 && w.Y >= 0, JSON.stringify(box(w)));
          assert.ok(w.X + w.WIDTH <= 1366 && w.Y + w.HEIGHT <= 768, `inside the screen: ${JSON.stringify(box(w))}`);
          // Centred, within a pixel of rounding.
          assert.ok(Math.abs(w.X - (1366 - w.X - w.WIDTH)) <= 1, JSON.stringify(box(w)));
          assert.ok(Math.abs(w.Y - (768 - w.Y - w.HEIGHT)) <= 1, JSON.stringify(box(w)));
        }),
      );
    } finally {
      home.cleanup();
    }
  });

  test('size, place and the maximised state come back at the next start', { timeout: 240000 }, async () => {
    const home = makeHome();
    try {
      await onScreen('1600x1000', true, async () => {
        // Moved and resized by the user: kept once it has settled.
        const moved = await withApp(home, async ({ driver }) => {
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          xdotool('windowsize', '--sync', w.id, '1000', '640');
          xdotool('windowmove', '--sync', w.id, '230', '170');
          let settled = null;
          await waitFor(
            () => {
              const now = box(mainWindow());
              const still = JSON.stringify(now) === JSON.stringify(settled);
              settled = now;
              return still && now.width === 1000 && now.height === 640;
            },
            20000,
            'the window at its new size',
          );
          await keptPlace(driver, (p) => p.width === 1000 && p.height === 640 && !p.maximized, 'the new place kept');
          return settled;
        });
        assert.notEqual(moved.x, Math.round((1600 - moved.width) / 2), 'moved away from the centre');

        // The next start: the same size at the same place; then maximised by the window manager.
        await withApp(home, async ({ driver }) => {
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          assert.deepEqual(box(w), moved);
          wmState(w.id, true);
          await keptPlace(driver, (p) => p.maximized, 'the maximised state kept');
        });

        // Maximised again at the start, and back to the kept size when restored.
        await withApp(home, async ({ driver }) => {
          await waitFor(
            async () => (await call(driver, 'plugin:window|is_maximized', { label: 'main' })).ok === true,
            20000,
            'the window maximised at the start',
          );
          const w = mainWindow();
          assert.ok(w.WIDTH > moved.width && w.HEIGHT > moved.height, JSON.stringify(box(w)));
          wmState(w.id, false);
          await waitFor(
            () => {
              const now = box(mainWindow());
              return now.width === moved.width && now.height === moved.height ? now : null;
            },
            20000,
            'the kept size back',
          );
        });
      });
    } finally {
      home.cleanup();
    }
  });

  test('a resize right before quitting is kept', { timeout: 180000 }, async () => {
    const home = makeHome();
    try {
      await onScreen('1600x1000', true, async () => {
        await withApp(home, async (app) => {
          await waitForSplashGone(app.driver);
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          // The quit comes at once, well inside the time a change takes to settle.
          xdotool('windowsize', '--sync', w.id, '1100', '700');
          await altF4(app, w.id);
          await waitFor(() => !running(app.pid), 30000, 'the app to end');
        });
        await withApp(home, async () => {
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          assert.deepEqual([w.WIDTH, w.HEIGHT], [1100, 700]);
        });
      });
    } finally {
      home.cleanup();
    }
  });

  test('Moriv ▸ Hide, then a second start shows the window again', { timeout: 180000 }, async () => {
    const home = makeHome();
    try {
      await onScreen('1600x1000', true, () =>
        withApp(home, async ({ driver }) => {
          await waitForSplashGone(driver);
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          const focused = () => driver.executeScript('return document.hasFocus()');
          await waitFor(focused, 20000, 'the page holding the keyboard');
          await openAppMenu(windowGeometry(w.id));
          // About, Settings..., Check for Updates..., Hide: separators are skipped.
          for (const key of ['Down', 'Down', 'Down', 'Down', 'Return']) xdotool('key', key);
          await waitFor(() => mainWindow() === null, 20000, 'the window off the screen');
          assert.deepEqual(await call(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: false });

          // Started again as from the launcher, with no argument and the launcher's startup id: it
          // hands over and ends.
          const second = spawn(binary, [], {
            env: { ...process.env, ...home.env, NO_COLOR: '1', DESKTOP_STARTUP_ID: 'e2e-launcher-1' },
            stdio: 'ignore',
          });
          const code = await new Promise((resolve) => {
            const timer = setTimeout(() => second.kill('SIGKILL'), 60000);
            second.once('exit', (c) => {
              clearTimeout(timer);
              resolve(c);
            });
          });
          assert.equal(code, 0, 'the second start handed over');
          const back = await waitFor(() => mainWindow(), 20000, 'the window back on the screen');
          assert.deepEqual(await call(driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true });
          const state = execFileSync('xwininfo', ['-id', back.id], { encoding: 'utf8' });
          assert.match(state, /Map State: IsViewable/);
          assert.deepEqual(box(back), box(w), 'where it was');
          // And it takes the keys again, with no click first.
          await waitFor(focused, 20000, 'the page holding the keyboard again');
        }),
      );
    } finally {
      home.cleanup();
    }
  });

  test("the menu bar's text reads at 4.5:1 or more on its background", { timeout: 120000 }, async (t) => {
    const home = makeHome();
    try {
      await onScreen('1600x1000', false, () =>
        withApp(home, async ({ driver }) => {
          await waitForSplashGone(driver);
          const w = await waitFor(() => mainWindow(), 20000, 'the main window on screen');
          // "Moriv" and "Edit" at the window's top left, above the page (the menu bar is GTK's own).
          const area = [w.X, w.Y, 110, 22].map(String);
          const measured = JSON.parse(
            execFileSync('/usr/bin/python3', ['-c', CONTRAST, `${artifactsDir}/menu-bar.png`, ...area], {
              encoding: 'utf8',
              timeout: 20000,
            }),
          );
          t.diagnostic(`menu bar: ${JSON.stringify(measured)}`);
          assert.ok(measured.ratio >= 4.5, JSON.stringify(measured));
        }),
      );
    } finally {
      home.cleanup();
    }
  });
});
