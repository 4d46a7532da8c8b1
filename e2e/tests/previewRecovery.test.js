// The preview where it used to be lost, in the real window: after a switch to another project the
// page is laid on the panel again and follows a window resize; inspect mode still picks an element
// after the page reloads; a page logging in a tight loop leaves the app answering; and a web
// process that ends (a frame redirected to a local file makes the web view end it) shows the panel's
// error state, from which the learner reloads the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, freePort, makeHome, waitFor, waitForPort } from '../lib/app.js';
import { gitProject, press, xdotool } from '../lib/workspace.js';
import {
  PAGE_RGB,
  mainWindow,
  pickParagraph,
  screen,
  startInspect,
  switchProjectOnScreen,
  texts,
  typeInto,
  viewOverPlaceholder,
  waitPreviewEmpty,
  withTwoProjectsKnown,
} from '../lib/preview.js';

// A page of the test colour, a page whose frame the server redirects to a local file, and the redirect.
const SERVER = `
import http.server, sys
PAGE = b'''<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%%; background: rgb(%s); }
#note { position: absolute; left: 40px; top: 120px; margin: 0; width: 200px; height: 30px; color: white; }
</style></head><body><p id="note" class="hint">note</p>
<script>console.log('page-ready', location.pathname);</script>%s</body></html>'''
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/redir':
            self.send_response(302)
            self.send_header('Location', 'file:///etc/passwd')
            self.end_headers()
            return
        frame = b'<iframe src="/redir" style="width:10px;height:10px"></iframe>' if self.path == '/frame.html' else b''
        body = PAGE % (b'${PAGE_RGB.join(', ')}', frame)
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
`;

const consoleTexts = (driver) => texts(driver, '[data-testid="console-text"]');
// The web processes among this test's own descendants (the app's pages and the preview's).
function webProcesses() {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((l) => l.trim().split(/\s+/))
    .map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
  const mine = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const r of rows)
      if (!mine.has(r.pid) && mine.has(r.ppid)) {
        mine.add(r.pid);
        grew = true;
      }
  }
  return rows.filter((r) => mine.has(r.pid) && r.comm.startsWith('WebKitWebProces')).map((r) => r.pid);
}

describe('the preview after a project switch, a reload and an ended web process', () => {
  test(
    'laid on the panel again, picking after a reload, a refused frame, the error state and its reload',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      const alpha = gitProject(home.root, 'alpha', { 'a.txt': 'a\n' });
      const beta = gitProject(home.root, 'beta', { 'b.txt': 'b\n' });
      const port = await freePort();
      const server = spawn('/usr/bin/python3', ['-c', SERVER, String(port)], { stdio: 'ignore' });
      try {
        await waitForPort(port, 20000);
        const base = `http://127.0.0.1:${port}`;
        await withTwoProjectsKnown(home, alpha, beta, async ({ driver }) => {
          const before = new Set(webProcesses());

          await typeInto(driver, '[data-testid="preview-address"]', `${base}/`);
          await viewOverPlaceholder(driver, 'the page over the placeholder in alpha');
          const previewProcesses = () => webProcesses().filter((p) => !before.has(p));

          // Another project from the switcher, with real clicks: the panel empties, then a new
          // address shows on the panel again, not in a view left at no size.
          await switchProjectOnScreen(driver, 'beta');
          await waitPreviewEmpty(driver, 'the empty preview in beta');
          await typeInto(driver, '[data-testid="preview-address"]', `${base}/`);
          const shown = await viewOverPlaceholder(driver, 'the page over the placeholder after the switch');
          assert.ok(shown.box.width > 200 && shown.box.height > 200, JSON.stringify(shown));
          const win = mainWindow();
          xdotool('windowsize', '--sync', win.id, String(win.width - 300), String(win.height - 150));
          const resized = await viewOverPlaceholder(driver, 'the page after a window resize');
          assert.ok(resized.box.width < shown.box.width, JSON.stringify({ shown, resized }));
          screen('preview-after-switch.png');

          // Inspect mode through a reload of the page: the next click still picks.
          await startInspect(driver);
          await press(driver, '[aria-label="refresh preview"]');
          const picked = await pickParagraph(driver, 'an element picked after the reload');
          assert.equal(picked, 'p#note.hint');
          screen('preview-inspect-after-reload.png');
          await press(driver, '[data-testid="inspect-toggle"]');

          // A frame the server sends on to a local file: the web view refuses the redirect and then
          // ends the page's web process itself; the panel shows why instead of a blank view, and the
          // next address loads in a new process.
          await press(driver, '[data-testid="tab-console"]');
          await typeInto(driver, '[data-testid="preview-address"]', `${base}/frame.html`);
          const crashed = await waitFor(
            async () => (await texts(driver, '[data-testid="preview-stopped-reason"]'))[0],
            30000,
            'the error state after the redirected frame',
          );
          assert.equal(crashed, 'The preview page stopped: its web process crashed');
          screen('preview-frame-redirect.png');
          await typeInto(driver, '[data-testid="preview-address"]', `${base}/again.html`);
          await waitFor(
            async () => (await consoleTexts(driver)).includes('page-ready /again.html'),
            20000,
            'the next page',
          );
          await viewOverPlaceholder(driver, 'the next page over the placeholder');

          // A page that logs 40,000 long lines in a tight loop: the app keeps answering, the lines
          // arrive cut, the newest ones are kept, and the panel holds its 500.
          await call(driver, 'preview_execute_js', {
            expression: "const big = 'x'.repeat(60000); for (let i = 0; i < 40000; i++) console.log(big, i)",
          });
          assert.ok((await call(driver, 'preview_list_servers')).ok, 'the app answers during the flood');
          const last = await waitFor(
            async () => {
              const all = await consoleTexts(driver);
              return all.at(-1)?.endsWith(' 39999') && all;
            },
            60000,
            'the last line of the flood',
          );
          assert.ok(last.at(-1).length < 5100, `${last.at(-1).length} characters`);
          assert.match(last.at(-1), /more characters cut\] 39999$/);
          assert.equal(await driver.findElement(By.css('[data-testid="console-count"]')).getText(), '500 logs');
          screen('preview-flood.png');

          // The preview's web process ends: the panel says why and reloads the page from its button.
          const gone = previewProcesses();
          assert.ok(gone.length > 0, 'the preview has a web process of its own');
          for (const pid of gone) process.kill(pid, 'SIGKILL');
          const reason = await waitFor(
            async () => (await texts(driver, '[data-testid="preview-stopped-reason"]'))[0],
            20000,
            'the error state of the panel',
          );
          assert.equal(reason, 'The preview page stopped: its web process crashed');
          screen('preview-process-ended.png');
          const loads = (await consoleTexts(driver)).filter((t) => t === 'page-ready /again.html').length;
          await press(driver, '[data-testid="preview-stopped-reload"]');
          await waitFor(
            async () => (await consoleTexts(driver)).filter((t) => t === 'page-ready /again.html').length > loads,
            20000,
            'the page reloaded in a new web process',
          );
          await viewOverPlaceholder(driver, 'the page shown again after the reload');
          screen('preview-reloaded.png');
        });
      } finally {
        server.kill();
        home.cleanup();
      }
    },
  );
});
