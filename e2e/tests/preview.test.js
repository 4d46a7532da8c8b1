// The web preview in the real window: a development server started through the command, the
// preview navigated to it, its console, network and inspection answers arriving as events, and
// the preview kept away from local files, the app's scheme and the app's commands.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { screenArtifact, waitForMainShown } from '../lib/page.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/preview');
const python = '/usr/bin/python3';

const EVENTS = [
  'preview://console',
  'preview://network',
  'preview://server-ready',
  'preview://inspect-result',
  'preview://snapshot-result',
  'preview://screenshot-result',
  'preview://page-loaded',
];

async function subscribe(driver) {
  await driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    window.__previewEvents = [];
    Promise.all(arguments[0].map((name) => window.__MORIV_IPC__.listen(name, (payload) => window.__previewEvents.push({ name, payload }))))
      .then(() => done(true), (e) => done(String(e)));`,
    EVENTS,
  );
}

const events = (driver, name) =>
  driver.executeScript(
    'return window.__previewEvents.filter((e) => e.name === arguments[0]).map((e) => e.payload)',
    name,
  );

async function consoleWith(driver, first) {
  return waitFor(
    async () => (await events(driver, 'preview://console')).find((e) => e.args[0] === first),
    20000,
    `a console message starting with ${JSON.stringify(first)}`,
  );
}

describe('the web preview in the real window', () => {
  test('server, preview, agent events, automation and the refusals', { timeout: 180000 }, async () => {
    const home = makeHome();
    const app = await launch(home);
    try {
      const { driver } = app;
      await waitForMainShown(driver);
      await subscribe(driver);

      const started = await call(driver, 'preview_start_server', {
        config: {
          name: 'fixture',
          command: python,
          args: ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'],
          cwd: fixture,
        },
      });
      assert.ok(started.ok, JSON.stringify(started));
      const ready = await waitFor(
        async () => (await events(driver, 'preview://server-ready'))[0],
        20000,
        'the server-ready event',
      );
      assert.equal(ready.id, started.ok);
      assert.match(ready.url, /^http:\/\/localhost:\d+$/);
      const base = `http://127.0.0.1:${ready.port}`;

      const bounds = { x: 800, y: 80, width: 700, height: 500 };
      assert.deepEqual(await call(driver, 'preview_navigate', { url: `${base}/index.html`, bounds }), { ok: null });
      await consoleWith(driver, 'page-ready');

      // Console arguments as the agent serialises them, uncaught errors and rejections.
      const hello = await consoleWith(driver, 'hello');
      assert.equal(hello.level, 'log');
      assert.deepEqual(hello.args, ['hello', '__undefined__', null, 1, 'a']);
      assert.equal(typeof hello.timestamp, 'number');
      assert.equal(hello.stack, undefined);
      assert.deepEqual((await consoleWith(driver, '<div#main.a.b>')).level, 'warn');
      assert.equal((await consoleWith(driver, '[object Object]')).level, 'debug');
      const err = await waitFor(
        async () => (await events(driver, 'preview://console')).find((e) => e.args[0]?.__type === 'Error'),
        10000,
        'an Error argument',
      );
      assert.equal(err.args[0].message, 'boom');
      const uncaught = await waitFor(
        async () => (await events(driver, 'preview://console')).find((e) => String(e.args[0]).includes('uncaught one')),
        10000,
        'the uncaught error',
      );
      assert.equal(uncaught.level, 'error');
      assert.equal(typeof uncaught.stack, 'string');
      const rejection = await consoleWith(driver, 'Unhandled Promise Rejection:');
      assert.deepEqual(rejection.args, ['Unhandled Promise Rejection:', 'nope']);

      // fetch and XHR of each kind.
      const net = await waitFor(
        async () => {
          const n = await events(driver, 'preview://network');
          return n.length >= 6 && n;
        },
        20000,
        'six network events',
      );
      const byKey = (reqType, pred) => net.find((n) => n.reqType === reqType && pred(n));
      const fetched = byKey('fetch', (n) => n.url === '/data.txt');
      assert.equal(fetched.status, 200);
      assert.equal(fetched.responseSize, 12);
      assert.equal(fetched.method, 'GET');
      const failed = byKey('fetch', (n) => n.url.endsWith('/closed'));
      assert.equal(failed.status, null);
      assert.equal(typeof failed.error, 'string');
      const xhrs = net.filter((n) => n.reqType === 'xhr');
      assert.deepEqual(xhrs.map((n) => n.responseSize).sort(), [12, 12, 12, null].sort());
      assert.ok(xhrs.some((n) => n.error === 'Aborted'));
      assert.ok(xhrs.every((n) => n.method === 'GET'));

      // Inspect, with a request id echoed; a selector full of quotes and the value placeholder stays a selector.
      assert.deepEqual(await call(driver, 'preview_inspect', { selector: '#main', requestId: 'r1' }), { ok: null });
      const inspected = await waitFor(
        async () => (await events(driver, 'preview://inspect-result')).find((e) => e?.requestId === 'r1'),
        10000,
        'the inspect answer',
      );
      assert.equal(inspected.data.tagName, 'div');
      assert.equal(inspected.data.id, 'main');
      assert.equal(inspected.data.className, 'a b');
      assert.equal(inspected.data.textContent, 'Hello preview');
      assert.equal(inspected.data.computedStyles.color, 'rgb(255, 0, 0)');
      assert.deepEqual(Object.keys(inspected.data.computedStyles).length, 11);
      await call(driver, 'preview_inspect', { selector: '[data-x="__VAL__\\"\')"]', requestId: 'r2' });
      const none = await waitFor(
        async () => (await events(driver, 'preview://inspect-result')).find((e) => e?.requestId === 'r2'),
        10000,
        'the empty inspect answer',
      );
      assert.equal(none.data, null);

      // Snapshot depth: the body is level 0, nothing below level 10.
      await call(driver, 'preview_snapshot', { requestId: 's1' });
      const snap = (
        await waitFor(
          async () => (await events(driver, 'preview://snapshot-result')).find((e) => e?.requestId === 's1'),
          10000,
          'the snapshot',
        )
      ).data;
      assert.equal(snap.tag, 'body');
      let depth = 0;
      let node = snap.children.find((c) => c.id === 'deep');
      while (node && node.children.length) {
        node = node.children[0];
        depth++;
      }
      assert.equal(depth, 9); // #deep at level 1, its sections down to level 10
      assert.equal(snap.children.find((c) => c.id === 'btn').ariaLabel, 'Go');

      // Screenshot: the page's own picture or the view's snapshot, always a PNG data URL.
      await call(driver, 'preview_screenshot', { requestId: 'p1' });
      const shot = await waitFor(
        async () => (await events(driver, 'preview://screenshot-result')).find((e) => e?.requestId === 'p1'),
        20000,
        'the screenshot',
      );
      assert.match(shot.data, /^data:image\/png;base64,/);

      // Fill, click and hover act on the page.
      await call(driver, 'preview_fill', { selector: '#field', value: 'typed "text"' });
      assert.deepEqual((await consoleWith(driver, 'input')).args, ['input', 'typed "text"']);
      assert.deepEqual((await consoleWith(driver, 'change')).args, ['change', 'typed "text"']);
      await call(driver, 'preview_click', { selector: '#btn' });
      await consoleWith(driver, 'clicked');
      await call(driver, 'preview_hover', { selector: '#btn' });
      await consoleWith(driver, 'hovered');

      // The previewed page has no way to the app: no bridge object, no message handler.
      await call(driver, 'preview_execute_js', {
        expression:
          "console.log('reach', typeof window.__MORIV_IPC__, typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.moriv))",
      });
      assert.deepEqual((await consoleWith(driver, 'reach')).args, ['reach', 'undefined', 'undefined']);

      screenArtifact('preview.png');

      // Refusals: local files and the app's scheme, by command and from the page itself.
      for (const url of ['file:///etc/passwd', 'moriv-app://localhost/index.html']) {
        const r = await call(driver, 'preview_navigate', { url, bounds });
        assert.ok(r.err && r.err.includes('Navigation blocked'), JSON.stringify(r));
      }
      await call(driver, 'preview_execute_js', { expression: "location.href = 'file:///etc/passwd'" });
      // A refused navigation leaves no trace of its own. A later allowed one is the marker: it is
      // the only page that loads, and the page is the one it asked for.
      const loads = (await events(driver, 'preview://page-loaded')).length;
      await call(driver, 'preview_execute_js', { expression: `location.href = '${base}/index.html?after'` });
      await waitFor(
        async () => (await events(driver, 'preview://page-loaded')).length > loads,
        20000,
        'the later page to load',
      );
      await call(driver, 'preview_execute_js', { expression: "console.log('where', location.href)" });
      assert.deepEqual((await consoleWith(driver, 'where')).args, ['where', `${base}/index.html?after`]);
      assert.equal((await events(driver, 'preview://page-loaded')).length, loads + 1, 'no other page loaded');
      const readies = async () =>
        (await events(driver, 'preview://console')).filter((e) => e.args[0] === 'page-ready').length;
      await waitFor(async () => (await readies()) >= 2, 20000, 'the later page to be ready');

      // Bad input: clear answers, and the app goes on.
      assert.ok((await call(driver, 'preview_navigate', { url: 'not a url', bounds })).err);
      assert.ok((await call(driver, 'preview_resize', { bounds: { x: 0, y: 0, width: null, height: 1 } })).err);
      assert.deepEqual(await call(driver, 'preview_resize', { bounds: { x: -9999, y: -9999, width: 0, height: -5 } }), {
        ok: null,
      });
      assert.deepEqual(await call(driver, 'preview_resize', { bounds }), { ok: null });
      assert.deepEqual(await call(driver, 'preview_reload'), { ok: null });
      await waitFor(async () => (await readies()) >= 3, 20000, 'the reloaded page');

      assert.deepEqual(await call(driver, 'preview_destroy'), { ok: null });
      assert.deepEqual(await call(driver, 'preview_destroy'), { ok: null });
      assert.deepEqual(await call(driver, 'preview_stop_server', { id: started.ok }), { ok: null });
      const list = await call(driver, 'preview_list_servers');
      assert.equal(list.ok[0].status, 'stopped');
      assert.equal(app.log().includes('[DevTools] bridge stopped'), true);
    } finally {
      await app.quit();
      home.cleanup();
    }
  });
});
