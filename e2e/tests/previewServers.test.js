// Development servers as learners start them, in the real window: a server that crashes at once
// says why in the panel, `python3 -m http.server` (every interface, its address printed as
// 0.0.0.0, its output block-buffered into a pipe) is found and shown; a page's own state lives
// through a look at the learning screens without a reload; the next project's devtools start
// empty while the last project's page logs on; and back in the first project its server is
// shown running again, and says so when it dies.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, freePort, makeHome, waitFor } from '../lib/app.js';
import { gitProject, press } from '../lib/workspace.js';
import {
  PAGE_RGB,
  screen,
  switchProjectOnScreen,
  texts,
  typeInto,
  viewOverPlaceholder,
  waitPreviewEmpty,
  withTwoProjectsKnown,
} from '../lib/preview.js';

// A counter kept in the page's memory only: a reload would start it at zero again.
const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>counter</title>
<style>html, body { margin: 0; height: 100%; background: rgb(${PAGE_RGB.join(', ')}); }</style></head>
<body><button id="inc">+1</button>
<script>
  let count = 0;
  console.log('page-ready');
  document.getElementById('inc').addEventListener('click', () => console.log('count ' + ++count));
</script></body></html>
`;

// Another page of the same server, opened from the next project.
const OTHER = `<!doctype html>
<html><head><meta charset="utf-8"><style>html, body { margin: 0; height: 100%; background: rgb(${PAGE_RGB.join(', ')}); }</style></head>
<body><script>console.log('other-page');</script></body></html>
`;

const CRASH = `python3 -c 'import sys; print("boom: port in use"); sys.exit(1)'`;

// This test's own descendants whose command line holds `text`.
function descendantsRunning(text) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
    .filter(Boolean)
    .map(([, pid, ppid, args]) => ({ pid: Number(pid), ppid: Number(ppid), args }));
  const mine = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const r of rows)
      if (!mine.has(r.pid) && mine.has(r.ppid)) {
        mine.add(r.pid);
        grew = true;
      }
  }
  return rows.filter((r) => mine.has(r.pid) && r.args.includes(text)).map((r) => r.pid);
}

const consoleTexts = (driver) => texts(driver, '[data-testid="console-text"]');
const outputLines = (driver) => texts(driver, '[data-testid="server-output-line"]');

describe('development servers, mode switches and project switches in the preview', () => {
  test(
    'a crash says why, http.server on all interfaces is shown, the page survives a mode switch, the next project starts clean, the first finds its server again',
    { timeout: 300000 },
    async () => {
      const home = makeHome();
      // As a learner's session has it: no PYTHONUNBUFFERED, so Python block-buffers a pipe.
      home.env.PYTHONUNBUFFERED = '';
      const alpha = gitProject(home.root, 'alpha', { 'index.html': PAGE, 'other.html': OTHER });
      const beta = gitProject(home.root, 'beta', { 'b.txt': 'b\n' });
      const port = await freePort();
      try {
        await withTwoProjectsKnown(home, alpha, beta, async ({ driver }) => {
          // A server that exits at once: its own words are in the panel, not only "Server not running".
          await typeInto(driver, '[data-testid="server-command"]', CRASH);
          await waitFor(
            async () => (await outputLines(driver)).includes('boom: port in use'),
            20000,
            "the crashed server's output in the panel",
          ).catch(async (e) => {
            e.message += JSON.stringify(await call(driver, 'preview_list_servers'));
            throw e;
          });
          assert.equal(
            await driver.executeScript(`return !!document.querySelector('[data-testid="preview-empty"]')`),
            true,
          );
          assert.match(
            await driver.findElement(By.css('[data-testid="preview-empty"]')).getText(),
            /Server not running[\s\S]*boom: port in use/,
          );
          screen('preview-server-crashed.png');

          // The server as the learner types it: on every interface, its address printed as 0.0.0.0.
          await typeInto(driver, '[data-testid="server-command"]', `python3 -m http.server ${port}`, false);
          await press(driver, '[data-testid="start-server"]');
          await waitFor(
            async () =>
              (await driver.executeScript(
                `return document.querySelector('[data-testid="preview-address"]')?.value ?? ''`,
              )) === `http://localhost:${port}`,
            30000,
            'the http.server address in the field',
          ).catch(async (e) => {
            screen('preview-server-no-address.png');
            e.message += JSON.stringify(await call(driver, 'preview_list_servers'));
            throw e;
          });
          const servers = (await call(driver, 'preview_list_servers')).ok;
          assert.ok(
            servers.some((s) => s.port === port && s.status === 'running'),
            JSON.stringify(servers),
          );
          await press(driver, '[data-testid="devtools-toggle"]');
          await waitFor(async () => (await consoleTexts(driver)).includes('page-ready'), 20000, 'the page loaded');
          await viewOverPlaceholder(driver, 'the page over the placeholder');

          // The page's state: a counter at 2.
          for (const n of [1, 2]) {
            assert.deepEqual(await call(driver, 'preview_click', { selector: '#inc' }), { ok: null });
            await waitFor(async () => (await consoleTexts(driver)).includes(`count ${n}`), 20000, `count ${n}`);
          }
          const before = await consoleTexts(driver);

          // A look at the learning area and back: the view is out of sight there, then on the
          // panel again with the same page, not a new load of it.
          await press(driver, '[data-mode="home"]');
          await waitFor(
            () => driver.executeScript(`return !document.querySelector('[data-testid="preview-panel"]')`),
            10000,
            'the learning screen',
          );
          await waitFor(() => screen().page === null, 10000, 'the preview out of sight on the learning screen');
          await press(driver, '[data-mode="developer"]');
          await waitFor(
            () => driver.executeScript(`return !!document.querySelector('[data-testid="preview-panel"]')`),
            10000,
            'the workspace again',
          );
          await viewOverPlaceholder(driver, 'the page over the placeholder after the switch');
          assert.deepEqual(await call(driver, 'preview_click', { selector: '#inc' }), { ok: null });
          await waitFor(
            async () => (await consoleTexts(driver)).includes('count 3'),
            20000,
            'count 3 after the switch',
          );
          const after = await consoleTexts(driver);
          assert.deepEqual(after, [...before, 'count 3']);
          screen('preview-after-mode-switch.png');

          // The last project's page keeps logging errors; the next project's console shows none
          // of them, nor of what came before, even for a page of the same server.
          await call(driver, 'preview_execute_js', {
            expression: "setInterval(() => console.error('alpha tick'), 50)",
          });
          await waitFor(async () => (await consoleTexts(driver)).includes('alpha tick'), 20000, 'the ticks in alpha');
          await switchProjectOnScreen(driver, 'beta');
          await waitPreviewEmpty(driver, 'the empty preview in beta');
          await typeInto(driver, '[data-testid="preview-address"]', `http://localhost:${port}/other.html`);
          await viewOverPlaceholder(driver, 'the page of beta over the placeholder');
          await waitFor(async () => (await consoleTexts(driver)).includes('other-page'), 20000, 'the page in beta');
          await call(driver, 'preview_execute_js', { expression: "console.log('beta-marker')" });
          await waitFor(async () => (await consoleTexts(driver)).includes('beta-marker'), 20000, 'the marker in beta');
          assert.deepEqual(await consoleTexts(driver), ['other-page', 'beta-marker']);
          assert.equal(await driver.findElements(By.css('[data-testid="devtools-badge"]')).then((l) => l.length), 0);
          // Alpha's server is not beta's: no Stop button for it here.
          assert.equal(await driver.findElements(By.css('[data-testid="stop-server"]')).then((l) => l.length), 0);
          screen('preview-next-project-console.png');

          // Back in alpha, its server still runs: the panel shows it so, at its address, with no
          // Start server offered as if it had stopped.
          await switchProjectOnScreen(driver, 'alpha', 'the switch back to alpha');
          await waitFor(
            () =>
              driver.executeScript(`return !!document.querySelector('[data-testid="stop-server"]')
          && document.querySelector('[data-testid="preview-address"]')?.value === 'http://localhost:${port}'`),
            20000,
            "alpha's server shown running after the switch back",
          );
          assert.equal(await driver.findElements(By.css('[data-testid="start-server"]')).then((l) => l.length), 0);
          await viewOverPlaceholder(driver, "alpha's page over the placeholder after the switch back");

          // The server dies under its page: the panel says so with the server's last lines.
          const pids = descendantsRunning(`http.server ${port}`);
          assert.equal(pids.length, 1, JSON.stringify(pids));
          process.kill(pids[0], 'SIGKILL');
          // The bar can show before the server's last lines have been read back.
          const ended = /^The server stopped.*Serving HTTP on 0\.0\.0\.0 port \d+/;
          await waitFor(
            async () => ended.test((await texts(driver, '[data-testid="server-ended"]'))[0] ?? ''),
            20000,
            'the ended server over its page, with its last lines',
          );
          await viewOverPlaceholder(driver, 'the page under the ended server');
          screen('preview-server-ended.png');
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
