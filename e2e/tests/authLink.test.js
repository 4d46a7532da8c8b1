// A provider sign-in completed by a second launch: the running app (built against the fakes)
// opens the provider's address in the "system browser" (a desktop entry that records it), the
// hosted fake answers it with a code, and the program started again with the moriv://auth link
// hands it to the running instance and ends; the page refuses a link with more than the code and
// exchanges the right one for a session.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fakesBinary, launch, launchAgain, makeHome, waitFor } from '../lib/app.js';
import { startKeyring } from '../lib/keyring.js';
import { saveArtifact, waitForMainShown, waitForStill } from '../lib/page.js';
import { press } from '../lib/workspace.js';
import { FAKES_BUILD, startHostedService, startMakerApi } from '../fakes/index.js';

const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0])`, selector);

const authText = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="auth-screen"]')?.textContent ?? ''`);

// A picture once the page has drawn what it just changed (the fading layers take a moment).
async function screenshot(driver, name) {
  await waitForStill(driver);
  saveArtifact(name, await driver.takeScreenshot(), 'base64');
}

// The profile's default web browser: a script that appends each address it is given to a file.
function installRecordingBrowser(home) {
  const record = path.join(home.root, 'opened.txt');
  const script = path.join(home.root, 'browser.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  fs.mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n',
  );
  return () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

describe('sign-in through the moriv://auth link', () => {
  test(
    'a second launch with the link signs the running app in; a link with more than the code is refused',
    { timeout: 240000 },
    async () => {
      const hosted = await startHostedService({
        port: FAKES_BUILD.hostedServicePort,
        users: [{ email: 'octo@example.test', password: 'unused-here', full_name: 'Octo Cat' }],
      });
      const maker = await startMakerApi({ port: FAKES_BUILD.makerApiPort });
      const home = makeHome();
      const opened = installRecordingBrowser(home);
      const keyring = await startKeyring(home);
      // Preflights aside: the exchanges of a code for a session.
      const exchanges = () =>
        hosted.requestsTo('/auth/v1/token').filter((r) => r.method === 'POST' && r.query.grant_type === 'pkce');
      const app = await launch(home, {}, [], fakesBinary);
      try {
        const { driver } = app;
        await waitForMainShown(driver, 60000);
        await waitFor(() => present(driver, '[data-testid="auth-screen"]'), 20000, 'the sign-in gate');

        await press(driver, '[data-testid="sign-in-github"]', 'the GitHub button');
        const [address] = await waitFor(
          () => opened().length > 0 && opened(),
          20000,
          'the provider address in the browser',
        );
        const authorize = new URL(address);
        assert.equal(
          `${authorize.origin}${authorize.pathname}`,
          `http://localhost:${FAKES_BUILD.hostedServicePort}/auth/v1/authorize`,
        );
        assert.equal(authorize.searchParams.get('provider'), 'github');
        assert.equal(authorize.searchParams.get('code_challenge_method'), 's256');

        // The provider and the maker's callback page, as the browser would go through them.
        const res = await fetch(address, { redirect: 'manual' });
        assert.equal(res.status, 302);
        const code = new URL(res.headers.get('location')).searchParams.get('code');
        assert.ok(code);

        const refused = await launchAgain(
          home,
          `moriv://auth/desktop-callback?code=${code}&next=https://evil.example/`,
          fakesBinary,
        );
        assert.equal(refused.code, 0, refused.out);
        assert.match(refused.out, /Handed the start to the running instance/);
        await waitFor(
          async () => (await authText(driver)).includes('The sign-in link is not valid'),
          20000,
          'the refusal of the link with a second parameter',
        );
        assert.equal(exchanges().length, 0);
        assert.equal(await present(driver, '[data-testid="workspace-area"]'), false);
        await screenshot(driver, 'auth-link-refused.png');

        const accepted = await launchAgain(home, `moriv://auth/desktop-callback?code=${code}`, fakesBinary);
        assert.equal(accepted.code, 0, accepted.out);
        await waitFor(() => present(driver, '[data-testid="workspace-area"]'), 30000, 'the workspace after the link');
        assert.equal(await present(driver, '[data-testid="auth-screen"]'), false);
        assert.equal(exchanges().length, 1);
        await screenshot(driver, 'auth-link-signed-in.png');

        // The code travels in no log line, neither the running app's nor the second launch's.
        for (const log of [app.log(), refused.out, accepted.out]) assert.equal(log.includes(code), false);
      } catch (e) {
        e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
        throw e;
      } finally {
        await app.quit();
        await keyring.stop();
        home.cleanup();
        await maker.close();
        await hosted.close();
      }
    },
  );
});
