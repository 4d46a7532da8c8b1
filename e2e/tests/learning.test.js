// The learning foundation in the real app: a build without the hosted service never shows the
// sign-in gate, the mode switcher changes screens and back without touching the workspace, and
// the credential commands work against a real Secret Service on the session bus.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { startKeyring } from '../lib/keyring.js';
import { saveArtifact, waitForMainShown } from '../lib/page.js';
import { press } from '../lib/workspace.js';

const text = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);

describe('learning foundation in the real window', () => {
  test('no sign-in gate without the hosted service; modes switch and come back', { timeout: 120000 }, async () => {
    const home = makeHome();
    const app = await launch(home);
    try {
      const { driver } = app;
      await waitForMainShown(driver, 60000);
      await waitFor(
        () => driver.executeScript(`return !!document.querySelector('[data-testid="workspace-area"]')`),
        20000,
        'the workspace',
      );
      assert.equal(await driver.executeScript(`return !!document.querySelector('[data-testid="auth-screen"]')`), false);
      const modes = await driver.executeScript(
        `return [...document.querySelectorAll('[data-testid="mode-switcher"] [role="tab"]')].map((b) => b.textContent)`,
      );
      assert.deepEqual(modes, ['Coding', 'Home', 'Projects', 'Progress', 'Feed', 'Leaderboard']);

      await press(driver, '[data-mode="feed"]');
      await waitFor(() => text(driver, '[data-testid="learning-feed"]'), 10000, 'the feed screen');
      assert.equal(await text(driver, '[data-testid="learning-feed"]'), 'Sign-in is not configured in this build');
      saveArtifact('learning-feed.png', await driver.takeScreenshot(), 'base64');

      await press(driver, '[data-mode="developer"]');
      await waitFor(
        () => driver.executeScript(`return !document.querySelector('[data-testid="learning-feed"]')`),
        10000,
        'the workspace again',
      );
      assert.equal(
        await driver.executeScript(
          `return document.querySelector('[data-mode="developer"]').getAttribute('aria-selected')`,
        ),
        'true',
      );
    } finally {
      await app.quit();
      home.cleanup();
    }
  });

  test('credential commands store in the Secret Service and refuse other names', { timeout: 120000 }, async () => {
    const home = makeHome();
    const keyring = await startKeyring(home);
    const app = await launch(home);
    try {
      const { driver } = app;
      await waitForMainShown(driver, 60000);
      const secret = 'e2e-session-VALUE-4711';
      assert.deepEqual(await call(driver, 'credential_write', { name: 'supabase_e2e', value: secret }), { ok: null });
      assert.deepEqual(await call(driver, 'credential_read', { name: 'supabase_e2e' }), { ok: secret });
      for (const name of ['login', 'supabase_', 'x_supabase_e2e']) {
        const answer = await call(driver, 'credential_read', { name });
        assert.match(answer.err ?? '', /Credential name not allowed/, name);
      }
      assert.deepEqual(await call(driver, 'credential_delete', { name: 'supabase_e2e' }), { ok: null });
      // The academy view opens only the maker's https pages.
      const bounds = { x: 0, y: 0, width: 400, height: 300 };
      assert.deepEqual(await call(driver, 'academy_navigate', { url: 'https://evilDOMAIN/', bounds, session: null }), {
        err: 'Navigation blocked: https://evilDOMAIN/ is not an allowed origin',
      });
      assert.deepEqual(await call(driver, 'academy_destroy', {}), { ok: null });
      assert.deepEqual(await call(driver, 'credential_read', { name: 'supabase_e2e' }), { ok: null });
      assert.equal(app.log().includes(secret), false);
    } finally {
      await app.quit();
      await keyring.stop();
      home.cleanup();
    }
  });
});
