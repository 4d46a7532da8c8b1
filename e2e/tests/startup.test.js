import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { storeSettings, waitForMainShown, waitForSplashGone } from '../lib/page.js';

describe('start-up and the command protocol in the real app', () => {
  let home;
  let app;
  before(async () => {
    home = makeHome();
    app = await launch(home);
  });
  after(async () => {
    await app?.quit();
    home?.cleanup();
  });

  test('the page ends its start-up with "main" shown and "splash" closed', async () => {
    const labels = await waitFor(
      async () => {
        const r = await call(app.driver, 'plugin:window|get_all_windows');
        return r.ok && r.ok.length === 1 ? r.ok : null;
      },
      15000,
      'splash to close',
    );
    assert.deepEqual(labels, ['main']);
    assert.deepEqual(await call(app.driver, 'plugin:window|is_visible', { label: 'main' }), { ok: true });
    assert.equal(await app.driver.getTitle(), 'Moriv');
  });

  test('pages run under the page policy with a fresh style nonce', async () => {
    const r = await app.driver.executeScript(`
      const style = document.querySelector('style');
      let evalBlocked = false;
      try { eval('1'); } catch { evalBlocked = true; }
      return { nonce: style && style.nonce, origin: location.origin,
               bg: getComputedStyle(document.body).backgroundColor, evalBlocked };`);
    assert.match(r.nonce, /^\d{1,20}$/);
    assert.equal(r.origin, 'moriv-app://localhost');
    assert.equal(r.bg, 'rgb(8, 8, 10)');
    assert.equal(r.evalBlocked, true);
  });

  // The start page's own style blurs the glow for its first drawing; a blur left on the shown page
  // made every repaint (each key, each terminal line) blur the window's background again.
  test('the shown page draws its glow without a blur filter', async () => {
    const glow = await app.driver.executeScript(`
      const after = getComputedStyle(document.body, '::after');
      return { filter: after.filter, image: after.backgroundImage, position: after.position };`);
    assert.equal(glow.position, 'fixed');
    assert.match(glow.image, /^radial-gradient\(/);
    assert.equal(glow.filter, 'none');
  });

  test('every HTML response carries a fresh nonce in its policy header, and unnonced inline styles do not apply', async () => {
    const r = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const a = await fetch('/index.html');
        const b = await fetch('/splash');
        const css = await fetch('/assets/does-not-exist.css');
        const el = document.createElement('style');
        el.textContent = '#e2e-probe { width: 123px; }';
        document.head.appendChild(el);
        const probe = document.createElement('div');
        probe.id = 'e2e-probe';
        document.body.appendChild(probe);
        done({
          csp: [a.headers.get('content-security-policy'), b.headers.get('content-security-policy')],
          body: [await a.text(), await b.text()],
          fallbackType: css.headers.get('content-type'),
          probeWidth: getComputedStyle(probe).width,
        });
      })();`);
    const nonceOf = (csp) => (csp.match(/'nonce-(\d+)'/) || [])[1];
    const [n1, n2] = r.csp.map(nonceOf);
    assert.match(n1, /^\d{1,20}$/);
    assert.match(n2, /^\d{1,20}$/);
    assert.notEqual(n1, n2);
    assert.ok(r.body[0].includes(`nonce="${n1}"`));
    assert.ok(r.body[1].includes(`nonce="${n2}"`), 'splash served through the .html fallback');
    assert.ok(!r.body[0].includes('__STYLE_NONCE__'));
    assert.deepEqual(
      r.csp[0].split('; ').map((d) => d.split(' ')[0]),
      ['default-src', 'connect-src', 'frame-src', 'img-src', 'media-src', 'script-src', 'style-src'],
    );
    assert.equal(r.fallbackType, 'text/html');
    assert.notEqual(r.probeWidth, '123px');
  });

  test('the first log line of the run is the start-up line', async () => {
    const first = app
      .log()
      .split('\n')
      .find((l) => l.includes('app_lib:'));
    const { version } = JSON.parse(fs.readFileSync(new URL('../../frontend/package.json', import.meta.url), 'utf8'));
    assert.ok(first?.includes(`Moriv starting v${version}`), first);
  });

  test('a call with a wrong message key gets no answer and one line on standard error', async () => {
    const r = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let settled = 'none';
      window.webkit.messageHandlers.moriv.postMessage(JSON.stringify({ key: 'forged', cmd: 'get_os_locale', args: {} }))
        .then((v) => { settled = 'resolved:' + v; }, () => { settled = 'rejected'; });
      // The host takes the messages in turn: once a later call is answered, an answer to the
      // forged one would have come.
      window.__MORIV_IPC__.invoke('get_os_locale').finally(() => setTimeout(() => done(settled), 0));`);
    assert.ok(r === 'none' || r === 'rejected', r);
    const wrongKey = () =>
      app
        .log()
        .split('\n')
        .filter((l) => l.includes('wrong key'));
    await waitFor(() => wrongKey().length > 0, 10000, 'the wrong-key line');
    const lines = wrongKey();
    assert.equal(lines.length, 1);
    assert.ok(lines[0].includes('forged'));
  });

  test('own commands, unknown names and refused plugin commands answer with their texts', async () => {
    const cases = [
      ['get_os_locale', {}, (r) => typeof r.ok === 'string' && r.ok.length >= 2],
      ['Get_os_locale', {}, (r) => r.err === 'Command Get_os_locale not found'],
      ['plugin:dialog|save', {}, (r) => r.err === 'Command plugin:dialog|save not allowed by ACL'],
      ['plugin:deep-link|get_current', {}, (r) => r.err === 'Command plugin:deep-link|get_current not allowed by ACL'],
      ['plugin:shell|execute', {}, (r) => r.err === 'Command plugin:shell|execute not allowed by ACL'],
      ['plugin:shell|spawn', {}, (r) => r.err === 'Command plugin:shell|spawn not allowed by ACL'],
      ['plugin:shell|open', { path: 'file:///etc/passwd' }, (r) => typeof r.err === 'string' && /http/.test(r.err)],
      ['plugin:app|version', {}, (r) => r.ok === '0.5.7'],
      ['plugin:path|resolve_directory', { directory: 'home' }, (r) => r.ok === home.root],
    ];
    for (const [cmd, args, check] of cases) {
      const r = await call(app.driver, cmd, args);
      assert.ok(check(r), `${cmd}: ${JSON.stringify(r)}`);
    }
  });

  test('settings reach the real database file and come back', async () => {
    const value = `it's 100% "odd" ✓ ${'x'.repeat(1000)}`;
    assert.deepEqual(await call(app.driver, 'db_set_setting', { key: 'e2e', value }), { ok: null });
    assert.deepEqual(await call(app.driver, 'db_get_setting', { key: 'e2e' }), { ok: value });
    const missing = await call(app.driver, 'db_get_setting', {});
    assert.equal(
      missing.err,
      'invalid args `key` for command `db_get_setting`: command db_get_setting missing required key key',
    );
  });

  test('events from the back end reach page listeners', async () => {
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__MORIV_IPC__.listen('e2e-ping', (p) => done(p)).then(() =>
        window.__MORIV_IPC__.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } }));`);
    assert.deepEqual(got, { n: 1 });
  });
});

describe('page storage survives a restart', () => {
  test('local storage written in one run is read in the next', async () => {
    const home = makeHome();
    try {
      let app = await launch(home);
      await app.driver.executeScript(`localStorage.setItem('moriv-e2e', 'kept')`);
      await app.quit();
      app = await launch(home);
      try {
        assert.equal(await app.driver.executeScript(`return localStorage.getItem('moriv-e2e')`), 'kept');
      } finally {
        await app.quit();
      }
    } finally {
      home.cleanup();
    }
  });
});

// An endless animation on a screen left open repaints the window every frame (the page draws
// without composited layers): each one shown on a first screen comes to an end.
describe('the first screens come to rest', () => {
  const endless = `return document.getAnimations()
    .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime === Infinity)
    .map((a) => (a.effect.target && a.effect.target.getAttribute('class')) || a.animationName || '?');`;
  for (const [screen, settings, selector] of [
    ['the first-run wizard', [], '[data-testid^="onboarding-"]'],
    ['the start screen', [['onboardingComplete', 'true']], '[data-testid="start-screen"]'],
  ]) {
    test(`${screen} runs no endless animation`, async () => {
      const home = makeHome();
      try {
        if (settings.length > 0) {
          const first = await launch(home);
          try {
            await waitForMainShown(first.driver);
            await storeSettings(first.driver, settings);
          } finally {
            await first.quit();
          }
        }
        const app = await launch(home);
        try {
          await waitForMainShown(app.driver);
          await waitFor(
            () => app.driver.executeScript(`return !!document.querySelector('${selector}')`),
            30000,
            screen,
          );
          await waitForSplashGone(app.driver);
          assert.deepEqual(await app.driver.executeScript(endless), []);
        } finally {
          await app.quit();
        }
      } finally {
        home.cleanup();
      }
    });
  }
});
