// Sign-in in the real app built against the loopback fakes: the gate shows, a password sign-in
// typed with real key events opens the workspace, and the session kept in the Secret Service
// signs the next start in without the gate. The same build posts bug reports to a fake service.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { fakesBinary, launch, makeHome, waitFor } from '../lib/app.js';
import { startKeyring } from '../lib/keyring.js';
import { saveArtifact, waitForMainShown } from '../lib/page.js';
import { press } from '../lib/workspace.js';
import { FAKES_BUILD, startFeedbackService, startHostedService, startMakerApi } from '../fakes/index.js';

const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0])`, selector);

describe('sign-in against the fakes', () => {
  test('password sign-in, then a restart is still signed in', { timeout: 180000 }, async () => {
    const hosted = await startHostedService({
      port: FAKES_BUILD.hostedServicePort,
      users: [{ email: 'learner@example.test', password: 'correct horse', full_name: 'Ada Learner' }],
    });
    const maker = await startMakerApi({ port: FAKES_BUILD.makerApiPort });
    const feedback = await startFeedbackService({ port: FAKES_BUILD.feedbackPort });
    const home = makeHome();
    const keyring = await startKeyring(home);
    try {
      let app = await launch(home, {}, [], fakesBinary);
      try {
        const { driver } = app;
        await waitForMainShown(driver, 60000);
        await waitFor(() => present(driver, '[data-testid="auth-screen"]'), 20000, 'the sign-in gate');
        assert.equal(await present(driver, '[data-testid="workspace-area"]'), false);

        await press(driver, '[data-testid="auth-screen"] input[type="email"]', 'the email field');
        await driver.actions().sendKeys('learner@example.test').perform();
        const passwordField = '[data-testid="auth-screen"] input[type="password"]';
        await press(driver, passwordField, 'the password field');
        await driver.actions().sendKeys('wrong', Key.ENTER).perform();
        await waitFor(
          () =>
            driver.executeScript(
              `return document.querySelector('[data-testid="auth-screen"]')?.textContent.includes('Invalid') ?? false`,
            ),
          20000,
          'the refusal of a wrong password',
        );
        saveArtifact('sign-in-refused.png', await driver.takeScreenshot(), 'base64');

        await driver.findElement({ css: passwordField }).clear();
        await press(driver, passwordField, 'the password field again');
        await driver.actions().sendKeys('correct horse', Key.ENTER).perform();
        await waitFor(() => present(driver, '[data-testid="workspace-area"]'), 20000, 'the workspace after sign-in');
        assert.equal(await present(driver, '[data-testid="auth-screen"]'), false);
        saveArtifact('sign-in-workspace.png', await driver.takeScreenshot(), 'base64');
        assert.ok(hosted.requestsTo('/auth/v1/token').length >= 2);
        // Nothing of the session reaches the app's log.
        assert.equal(/correct horse|refresh_token"\s*:\s*"[^"]/.test(app.log()), false);
      } finally {
        await app.quit();
      }

      app = await launch(home, {}, [], fakesBinary);
      try {
        const { driver } = app;
        await waitForMainShown(driver, 60000);
        await waitFor(
          () => present(driver, '[data-testid="workspace-area"]'),
          20000,
          'the workspace on the next start',
        );
        assert.equal(await present(driver, '[data-testid="auth-screen"]'), false);

        // A bug report: the first post fails with 500 and the typed text stays; the retry goes through.
        feedback.script({ status: 500, json: {} });
        await press(driver, 'button[aria-label="Report a bug"]', 'the bug report button');
        await waitFor(() => present(driver, '[data-testid="bug-form"]'), 10000, 'the bug report dialog');
        await press(driver, '[data-testid="bug-title"]', 'the title field');
        await driver.actions().sendKeys('Tabs vanish').perform();
        await press(driver, '[data-testid="bug-description"]', 'the description field');
        await driver.actions().sendKeys('After a restart the second tab is gone.').perform();
        await press(driver, '[data-testid="bug-submit"]', 'the submit button');
        await waitFor(() => present(driver, '[data-testid="bug-error"]'), 30000, 'the error of the first post');
        assert.equal(
          await driver.findElement({ css: '[data-testid="bug-title"]' }).getAttribute('value'),
          'Tabs vanish',
        );
        saveArtifact('bug-report-error.png', await driver.takeScreenshot(), 'base64');
        await press(driver, '[data-testid="bug-submit"]', 'the submit button again');
        await waitFor(() => present(driver, '[data-testid="bug-success"]'), 30000, 'the thanks after the retry');
        const posts = feedback.requests.filter((r) => r.method === 'POST');
        assert.equal(posts.length, 2);
        for (const post of posts) {
          const body = JSON.parse(post.body);
          assert.deepEqual(Object.keys(body), ['type', 'title', 'description', 'source']);
          assert.equal(body.title, 'Tabs vanish');
          assert.match(body.description, /^After a restart the second tab is gone\./);
          // No credentials of any kind leave with a report.
          assert.equal(post.headers.authorization, undefined);
          assert.equal(post.headers.cookie, undefined);
          assert.equal(/access_token|refresh_token|eyJ/.test(post.body), false);
        }
      } finally {
        await app.quit();
      }
    } finally {
      await feedback.close();
      await keyring.stop();
      home.cleanup();
      await maker.close();
      await hosted.close();
    }
  });
});
