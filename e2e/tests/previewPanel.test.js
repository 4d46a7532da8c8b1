// The preview panel as a learner uses it, in the real window: a small web server started from the
// panel, the page shown over the panel's placeholder as the screen shows it, a button pressed
// through the automation command, its console line and its request in their panels, an element
// picked with a real mouse click, a screenshot read back from the X clipboard, the view following
// device sizes and a window resize, and the address field refusing what is no web address.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, makeHome, waitFor } from '../lib/app.js';
import { storeSettings } from '../lib/page.js';
import { gitProject, press, withApp, xdotool } from '../lib/workspace.js';
import {
  MARK,
  PAGE_RGB,
  mainWindow,
  pickParagraph,
  py,
  rect,
  screen,
  startInspect,
  texts,
  typeInto,
  waitShellAndEmptyPreview,
  viewOverPlaceholder,
} from '../lib/preview.js';

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>shop</title>
<style>
  html, body { margin: 0; height: 100%; background: rgb(${PAGE_RGB.join(', ')}); }
  #go { position: absolute; left: 40px; top: 40px; width: 160px; height: 48px; border: 0; background: rgb(250, 200, 0); }
  #note { position: absolute; left: 40px; top: 120px; margin: 0; width: 200px; height: 30px; color: white; }
</style></head>
<body>
<button id="go">Load items</button>
<p id="note" class="hint big">nothing yet</p>
<script>
  console.log('page-ready', location.pathname);
  document.getElementById('go').addEventListener('click', async () => {
    console.log('clicked');
    const items = await (await fetch('/items.json')).json();
    document.getElementById('note').textContent = items.length + ' items';
    console.error('items', items.length);
  });
</script>
</body></html>
`;

const SERVER = 'python3 -u -m http.server 0 --bind 127.0.0.1';

// What another program finds on the CLIPBOARD selection: its image, asked for as PNG.
const CLIPBOARD = `
import json, gi
gi.require_version('Gtk', '3.0')
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import Gtk, Gdk, GdkPixbuf
cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
ok, targets = cb.wait_for_targets()
names = [t.name() for t in targets] if ok else []
data = cb.wait_for_contents(Gdk.Atom.intern('image/png', False)) if 'image/png' in names else None
out = {'targets': names, 'png': None}
if data is not None and data.get_length() > 0:
    raw = data.get_data()
    loader = GdkPixbuf.PixbufLoader.new_with_type('png')
    loader.write(raw)
    loader.close()
    pb = loader.get_pixbuf()
    nc, rs, px = pb.get_n_channels(), pb.get_rowstride(), pb.get_pixels()
    at = 5 * rs + 5 * nc
    out['png'] = {'signature': list(raw[:8]), 'width': pb.get_width(), 'height': pb.get_height(), 'corner': list(px[at:at + 3])}
print(json.dumps(out))
`;

const consoleTexts = (driver) => texts(driver, '[data-testid="console-text"]');

describe('the preview panel in the real window', () => {
  test(
    'server from the panel, page at the panel bounds, devtools panels, inspect, screenshot, resize, bad input',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const dir = gitProject(home.root, 'shop', { 'index.html': PAGE, 'items.json': '["a", "b", "c"]\n' });
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [
            ['lastProjectPath', dir],
            ['previewOpen', 'true'],
          ]);
        });
        await withApp(home, async ({ driver }) => {
          // Anything the page policy refuses while the panel works is a fault of the panel or of the
          // policy: the panel needs nothing the policy does not give (the picture is decoded in the page).
          await driver.executeScript(MARK);
          await driver.executeScript(`window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sourceFile + ':' + e.lineNumber));`);
          // The terminal takes the focus once its shell is up; the panel is used after that.
          await waitShellAndEmptyPreview(driver, 'the workspace with its shell and the empty preview');
          // What the terminal's start-up refused is the terminal's; from here on every refusal is the panel's.
          await driver.executeScript('window.__violations = []');

          // A server that exits at once: the panel goes back to its empty state instead of waiting on.
          await typeInto(driver, '[data-testid="server-command"]', 'false');
          await waitFor(
            async () => {
              const list = await call(driver, 'preview_list_servers');
              return list.ok?.length === 1 && list.ok[0].status !== 'running' && list.ok[0].status !== 'starting';
            },
            20000,
            'the failed server to end',
          );
          await waitFor(
            () =>
              driver.executeScript(`return !!document.querySelector('[data-testid="preview-empty"]')
          && !document.querySelector('[data-testid="preview-starting"]')`),
            20000,
            'the empty state after the exit',
          );

          // The real server, from the panel's field and button.
          await typeInto(driver, '[data-testid="server-command"]', SERVER, false);
          await press(driver, '[data-testid="start-server"]');
          const address = await waitFor(
            async () => {
              const v = await driver.executeScript(
                `return document.querySelector('[data-testid="preview-address"]')?.value ?? ''`,
              );
              return /^http:\/\/localhost:\d+$/.test(v) && v;
            },
            30000,
            'the server address in the field',
          ).catch(async (e) => {
            screen('preview-panel-no-address.png');
            e.message +=
              JSON.stringify(await call(driver, 'preview_list_servers')) +
              JSON.stringify(await driver.executeScript('return document.body.innerText.slice(0, 2000)'));
            throw e;
          });
          const port = Number(address.split(':')[2]);

          await press(driver, '[data-testid="devtools-toggle"]');
          await waitFor(
            async () => (await consoleTexts(driver)).includes('page-ready /'),
            20000,
            'the page loaded in the preview',
          );
          const placed = await viewOverPlaceholder(driver, 'the page over the placeholder');
          assert.ok(placed.box.width > 200 && placed.box.height > 200, JSON.stringify(placed));

          // The button, pressed through the automation command: its console lines and its request.
          assert.deepEqual(await call(driver, 'preview_click', { selector: '#go' }), { ok: null });
          await waitFor(
            async () => (await consoleTexts(driver)).includes('items 3'),
            20000,
            'the console lines of the click',
          );
          const console = await texts(driver, '[data-testid="console-row"]');
          assert.ok(
            console.some((r) => r.endsWith('clicked')),
            JSON.stringify(console),
          );
          assert.deepEqual(
            await driver.executeScript(`return Array.from(document.querySelectorAll('[data-testid="console-row"]'))
          .filter((r) => r.dataset.level === 'error').map((r) => r.querySelector('[data-testid="console-badge"]').textContent)`),
            ['ERR'],
          );
          assert.equal(await driver.findElement(By.css('[data-testid="tab-console"]')).getText(), 'Console1');
          screen('preview-panel-console.png');

          await press(driver, '[data-testid="tab-network"]');
          const rows = () =>
            driver.executeScript(`return Array.from(document.querySelectorAll('[data-testid="network-row"]')).map((r) => ({
          path: r.querySelector('[data-testid="network-path"]').textContent, status: r.querySelector('[data-testid="network-status"]').textContent,
          text: r.textContent }))`);
          const requests = await waitFor(
            async () => {
              const all = await rows();
              return all.some((r) => r.path === '/items.json') && all;
            },
            20000,
            'the fetch in the network panel',
          );
          const itemRow = requests.find((r) => r.path === '/items.json');
          assert.equal(itemRow.status, '200', JSON.stringify(itemRow));
          assert.match(itemRow.text, /GET.*FETCH/, JSON.stringify(itemRow));
          assert.equal(
            await driver.findElement(By.css('[data-testid="tab-network"]')).getText(),
            `Network${requests.length}`,
          );
          screen('preview-panel-network.png');

          // Inspect: a real click on the paragraph in the preview, as the learner picks it.
          await startInspect(driver);
          const win = mainWindow();
          const picked = await pickParagraph(driver, 'the picked element');
          assert.equal(picked, 'p#note.hint.big');
          assert.match((await texts(driver, '[data-testid="inspect-box"]'))[0], /200\D+30/);
          screen('preview-panel-inspect.png');
          await press(driver, '[data-testid="inspect-toggle"]');

          // The screenshot button: another program reads a PNG of the page back from the clipboard.
          await press(driver, '[data-testid="screenshot"]');
          await waitFor(
            async () => (await texts(driver, '[data-sonner-toast]')).some((t) => t.includes('Screenshot copied')),
            20000,
            'the copied toast',
          );
          const clip = JSON.parse(py(CLIPBOARD));
          assert.ok(clip.targets.includes('image/png'), JSON.stringify(clip.targets));
          assert.deepEqual(clip.png.signature, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
          assert.deepEqual(clip.png.corner, PAGE_RGB);
          const shownBox = await rect(driver, '[data-testid="preview-placeholder"]');
          assert.ok(
            Math.abs(clip.png.width - shownBox.width) <= 1 && Math.abs(clip.png.height - shownBox.height) <= 1,
            `${JSON.stringify(clip.png)} vs ${JSON.stringify(shownBox)}`,
          );

          // Device frames and a window resize: the view stays on the placeholder.
          await press(driver, '[data-testid="viewport-mobile"]');
          const mobile = await viewOverPlaceholder(driver, 'the view in the mobile frame');
          assert.equal(mobile.box.width, 390);
          await press(driver, '[data-testid="viewport-desktop"]');
          const before = await viewOverPlaceholder(driver, 'the view back in the desktop frame');
          xdotool('windowsize', '--sync', win.id, String(win.width - 300), String(win.height - 150));
          const after = await viewOverPlaceholder(driver, 'the view after the window resize');
          assert.ok(
            after.box.width < before.box.width && after.box.height < before.box.height,
            JSON.stringify({ before, after }),
          );
          screen('preview-panel-resized.png');

          // Bad addresses are refused and marked; the page stays. One without a scheme is taken as http.
          await press(driver, '[data-testid="tab-console"]');
          for (const bad of ['ftp://localhost/', 'file:///etc/passwd', 'javascript:alert(1)', 'not an address']) {
            await typeInto(driver, '[data-testid="preview-address"]', bad);
            const field = await driver.findElement(By.css('[data-testid="preview-address"]'));
            await waitFor(async () => (await field.getAttribute('aria-invalid')) === 'true', 10000, `${bad} marked`);
            assert.match(await field.getAttribute('class'), /border-red-400/);
            assert.equal(await field.getAttribute('title'), 'Not a web address (http or https)');
          }
          screen('preview-panel-bad-address.png');
          await viewOverPlaceholder(driver, 'the page still shown after the refusals');
          const reloads = (await consoleTexts(driver)).filter((t) => t.startsWith('page-ready')).length;
          await typeInto(driver, '[data-testid="preview-address"]', `localhost:${port}/index.html`);
          await waitFor(
            async () => (await consoleTexts(driver)).filter((t) => t === 'page-ready /index.html').length === 1,
            20000,
            'the address without a scheme shown',
          );
          assert.equal(
            await driver.findElement(By.css('[data-testid="preview-address"]')).getAttribute('aria-invalid'),
            'false',
          );
          assert.equal((await consoleTexts(driver)).filter((t) => t.startsWith('page-ready')).length, reloads + 1);

          // A flood of console lines: the list stays at its cap and the panel still answers clicks.
          await call(driver, 'preview_execute_js', {
            expression: "for (let i = 0; i < 10000; i++) console.log('line', i)",
          });
          await waitFor(
            async () => (await consoleTexts(driver)).at(-1) === 'line 9999',
            30000,
            'the last line of the flood',
          );
          assert.equal(await driver.findElement(By.css('[data-testid="console-count"]')).getText(), '500 logs');
          assert.equal((await consoleTexts(driver)).length, 500);
          await press(driver, '[data-testid="console-filter-error"]');
          await waitFor(async () => (await consoleTexts(driver)).length === 0, 10000, 'the error filter');
          assert.equal(await driver.findElement(By.css('[data-testid="console-count"]')).getText(), '0 logs');
          screen('preview-panel-flood.png');

          // Stop from the panel.
          await press(driver, '[data-testid="stop-server"]');
          await waitFor(
            async () =>
              (await call(driver, 'preview_list_servers')).ok.some((s) => s.port === port && s.status === 'stopped'),
            20000,
            'the server stopped',
          );

          assert.deepEqual(await driver.executeScript('return window.__violations'), []);
          // And it gets nothing more: the page may not read a data: address, hence the decoding above.
          const read = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
          fetch('data:text/plain,hi').then(() => done('read'), () => done('refused'));`);
          assert.equal(read, 'refused');
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
