// The preview under the system's text scale (GDK_DPI_SCALE, and GNOME's Large Text, which sets
// Xft/DPI 120 through XSETTINGS): WebKit zooms the app's page by it, the panel's placeholder is measured in the
// zoomed page's CSS pixels, and the native preview view must still cover that placeholder on the
// screen, not a smaller box up and to the left of it (over the terminal).
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { freePort, makeHome, waitFor } from '../lib/app.js';
import { storeSettings } from '../lib/page.js';
import { MARK, PAGE_RGB, mainWindow, screen, viewOverPlaceholder, waitShellAndEmptyPreview } from '../lib/preview.js';
import { onScreen } from '../lib/screen.js';
import { gitProject, withApp, xdotool } from '../lib/workspace.js';

const PAGE = `<!doctype html><html><body style="margin:0;background:rgb(${PAGE_RGB.join(',')})"><p>page</p></body></html>`;

// An XSETTINGS manager for the X screen, as a desktop's settings daemon is: it owns the screen's
// settings selection and publishes one setting, Xft/DPI (in 1024ths of a dot per inch).
const XSETTINGS = String.raw`
import ctypes, struct, sys, time
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
win = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
name = b'Xft/DPI'
pad = (4 - len(name) % 4) % 4
setting = struct.pack('<BxH', 0, len(name)) + name + b'\0' * pad + struct.pack('<Ii', 0, int(sys.argv[1]) * 1024)
data = struct.pack('<B3xII', 0, 1, 1) + setting
sel = x.XInternAtom(d, b'_XSETTINGS_S0', 0)
prop = x.XInternAtom(d, b'_XSETTINGS_SETTINGS', 0)
x.XChangeProperty(d, win, prop, prop, 8, 0, data, len(data))
x.XSetSelectionOwner(d, sel, win, 0)
x.XFlush(d)
print('ready', flush=True)
while True:
    time.sleep(3600)
`;

// Runs `fn` while the manager publishes Xft/DPI `dpi`.
async function withXftDpi(dpi, fn) {
  const manager = spawn('/usr/bin/python3', ['-c', XSETTINGS, String(dpi)], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the XSETTINGS manager did not start')), 20000);
      manager.stdout.on('data', (d) => {
        if (String(d).includes('ready')) {
          clearTimeout(timer);
          resolve();
        }
      });
      manager.once('exit', (code) => reject(new Error(`the XSETTINGS manager ended (${code})`)));
    });
    return await fn();
  } finally {
    manager.kill();
  }
}

// Each way the desktop scales text, and text scaling on a screen of scale 2 (on a screen twice the
// suite's, so that the window has the same room). `zoom` is screen pixels per CSS pixel of the
// page. At 1.5 a 1400 px window is too narrow a page for the preview beside the terminal (the
// layout folds it), so that window is made larger first, on a larger screen.
const SCALES = [
  { what: 'GDK_DPI_SCALE 1.25', zoom: 1.25, env: { GDK_DPI_SCALE: '1.25' }, shot: 'preview-dpi-1.25.png' },
  { what: 'Xft/DPI 120 through XSETTINGS', zoom: 1.25, xftDpi: 120, shot: 'preview-xft-dpi-120.png' },
  {
    what: 'GDK_SCALE 2 with GDK_DPI_SCALE 1.25',
    zoom: 2.5,
    env: { GDK_SCALE: '2', GDK_DPI_SCALE: '1.25' },
    screen: '3200x2000',
    shot: 'preview-scale-2-dpi-1.25.png',
  },
  {
    what: 'GDK_DPI_SCALE 1.5',
    zoom: 1.5,
    env: { GDK_DPI_SCALE: '1.5' },
    screen: '2400x1500',
    size: [2000, 1300],
    shot: 'preview-dpi-1.5.png',
  },
];

// The preview shown at `url` from the panel's address field, then its view measured on the screen.
async function previewOverPlaceholder(driver, url, scale) {
  if (scale.size) {
    const before = await driver.executeScript('return innerWidth');
    xdotool('windowsize', '--sync', mainWindow().id, ...scale.size.map(String));
    await waitFor(async () => (await driver.executeScript('return innerWidth')) > before, 20000, 'the larger window');
  }
  // The terminal takes the focus once its shell is up; the address is typed after that.
  await waitShellAndEmptyPreview(driver, 'the workspace with its shell and the empty preview');
  const inner = await driver.executeScript('return innerWidth');
  // Measured from the screen, not taken from the app: the window's pixels per CSS pixel.
  const zoom = mainWindow().width / inner;
  assert.ok(Math.abs(zoom - scale.zoom) < 0.02, `${scale.what}: the page is zoomed by the text scale: ${zoom}`);
  // Focused from the page: a WebDriver click lands off its mark in a zoomed page.
  const field = await driver.findElement(By.css('[data-testid="preview-address"]'));
  await waitFor(
    async () => {
      await driver.executeScript('arguments[0].focus(); arguments[0].select();', field);
      await field.sendKeys(url);
      if ((await field.getAttribute('value')) === url) return true;
      await driver.executeScript('arguments[0].select();', field);
      return false;
    },
    20000,
    'the address typed',
  );
  await field.sendKeys(Key.ENTER);
  await driver.executeScript(MARK);
  const placed = await viewOverPlaceholder(driver, `${scale.what}: the preview over its placeholder`, zoom);
  assert.ok(placed.box.width > 100 && placed.box.height > 100, JSON.stringify(placed));
  screen(scale.shot);
}

describe('the preview under a system text scale', () => {
  test('the preview view covers its placeholder under GDK_DPI_SCALE and Xft/DPI', { timeout: 300000 }, async () => {
    const home = makeHome();
    const dir = gitProject(home.root, 'scaled', { 'index.html': PAGE });
    const port = await freePort();
    const server = http.createServer((_req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(PAGE);
    });
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    try {
      await withApp(home, ({ driver }) =>
        storeSettings(driver, [
          ['lastProjectPath', dir],
          ['previewOpen', 'true'],
          ['mentorOpen', 'false'],
        ]),
      );
      for (const scale of SCALES) {
        const env = home.env;
        home.env = { ...env, ...scale.env };
        const run = () =>
          withApp(home, ({ driver }) => previewOverPlaceholder(driver, `http://127.0.0.1:${port}/`, scale));
        try {
          if (scale.xftDpi) await withXftDpi(scale.xftDpi, run);
          else if (scale.screen) await onScreen(scale.screen, false, run);
          else await run();
        } finally {
          home.env = env;
        }
      }
    } finally {
      server.close();
      home.cleanup();
    }
  });
});
