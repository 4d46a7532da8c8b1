// The first-run wizard and the feedback dialog as a learner meets them in the real window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { chooseFolder, clickOnScreen, press, withApp } from '../lib/workspace.js';

const exists = (driver, sel) => driver.executeScript('return !!document.querySelector(arguments[0])', sel);
const textOf = (driver, sel) =>
  driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', sel);

describe('the first run in the real app', () => {
  test(
    'the wizard shows, finishing it opens the folder and stores the flag, and a restart skips it',
    { timeout: 180000 },
    async () => {
      const home = makeHome();
      const project = path.join(home.root, 'projects', 'first');
      fs.mkdirSync(project, { recursive: true });
      fs.writeFileSync(path.join(project, 'hello.txt'), 'hi\n');
      try {
        await withApp(home, async ({ driver }) => {
          await waitFor(() => exists(driver, '[data-testid="onboarding"]'), 20000, 'the wizard');
          assert.match(await textOf(driver, '[data-testid="onboarding-step"]'), /Welcome to Moriv/);
          assert.equal(await exists(driver, '[data-testid="start-screen"]'), false);
          saveArtifact('onboarding-welcome.png', await driver.takeScreenshot(), 'base64');

          await press(driver, By.xpath('//button[normalize-space(.)="Continue"]'), '"Continue"');
          await waitFor(
            async () => (await textOf(driver, '[data-testid="onboarding-shell"]')) === '/bin/bash',
            15000,
            'the shell found',
          );
          saveArtifact('onboarding-tools.png', await driver.takeScreenshot(), 'base64');
          await press(driver, By.xpath('//button[normalize-space(.)="Continue"]'), '"Continue"');
          const start = await driver.findElement(By.xpath('//button[normalize-space(.)="Get Started"]'));
          assert.equal(await start.isEnabled(), false);

          await clickOnScreen(driver, By.css('[data-testid="onboarding-choose-folder"]'), 'the choose-folder button');
          await chooseFolder(project);
          await waitFor(
            async () => (await textOf(driver, '[data-testid="onboarding-selected"]')) === project,
            10000,
            'the chosen path',
          );
          assert.equal(await start.isEnabled(), true);
          saveArtifact('onboarding-project.png', await driver.takeScreenshot(), 'base64');
          await start.click();

          await waitFor(
            async () => (await textOf(driver, '[data-testid="project-switcher"]'))?.trim() === 'first',
            20000,
            'the project',
          );
          assert.equal(await exists(driver, '[data-testid="onboarding"]'), false);
          await waitFor(
            async () => (await call(driver, 'db_get_setting', { key: 'onboardingComplete' })).ok === 'true',
            10000,
            'the stored flag',
          );
          // The next start finds no project to reopen, so the start screen would be the wizard's place.
          await storeSettings(driver, [['lastProjectPath', path.join(home.root, 'gone')]]);
        });

        await withApp(home, async ({ driver }) => {
          await waitFor(() => exists(driver, '[data-testid="start-screen"]'), 20000, 'the start screen');
          assert.equal(await exists(driver, '[data-testid="onboarding"]'), false);
        });
      } finally {
        home.cleanup();
      }
    },
  );

  test('the feedback dialog of a build without a service says it cannot send', { timeout: 120000 }, async () => {
    const home = makeHome();
    try {
      await withApp(home, async ({ driver }) => {
        await waitFor(() => exists(driver, '[data-testid="onboarding"]'), 20000, 'the wizard');
        // The splash fades over the window first and takes the click until it is gone.
        await waitFor(async () => !(await exists(driver, '[data-testid="splash-overlay"]')), 20000, 'the splash to go');
        await (await driver.findElement(By.css('button[aria-label="Report a bug"]'))).click();
        await waitFor(() => exists(driver, '[data-testid="bug-report"]'), 10000, 'the dialog');
        // Said before anything is typed.
        assert.match(await textOf(driver, '[data-testid="bug-not-configured"]'), /cannot be sent from this build/);
        await (await driver.findElement(By.css('[data-testid="bug-title"]'))).sendKeys('  Tree does not refresh ');
        await (
          await driver.findElement(By.css('[data-testid="bug-description"]'))
        ).sendKeys('Steps: open, edit, look 🙂');
        await (await driver.findElement(By.css('[data-testid="bug-submit"]'))).click();
        await waitFor(() => exists(driver, '[data-testid="bug-error"]'), 10000, 'the notice');
        assert.match(await textOf(driver, '[data-testid="bug-error"]'), /cannot be sent/);
        assert.equal(
          await driver.findElement(By.css('[data-testid="bug-title"]')).getAttribute('value'),
          '  Tree does not refresh ',
        );
        saveArtifact('bug-report.png', await driver.takeScreenshot(), 'base64');
      });
    } finally {
      home.cleanup();
    }
  });
});
