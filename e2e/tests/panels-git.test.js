// The source-control and activity panels on a real repository, through the real back end: files
// changed on disk show up, staging from the panel moves them, a commit lands in `git log`, and a
// file made from the terminal shows in the activity panel.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { gitProject, hover, press, withApp } from '../lib/workspace.js';

function panels(driver) {
  return driver.executeScript(`
    const files = (sel) => Array.from(document.querySelectorAll(sel + ' [data-testid="git-file"]')).map((e) => e.dataset.file);
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.trim());
    return {
      git: document.querySelector('[data-testid="git-panel"]')?.textContent.trim() ?? null,
      changes: files('[data-testid="git-section-stage"]'),
      staged: files('[data-testid="git-section-unstage"]'),
      commitEnabled: document.querySelector('[data-testid="git-commit"]')?.disabled === false,
      activityFiles: text('[data-testid="activity-file"]'),
      terminals: document.querySelectorAll('[data-testid="terminal-tab"]').length,
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      toasts: text('[data-sonner-toast]'),
      crashed: /critical error/i.test(document.body.textContent),
    };`);
}

async function until(driver, check, what) {
  let last = null;
  try {
    return await waitFor(async () => {
      last = await panels(driver);
      return check(last) ? last : null;
    }, 20000, what);
  } catch (e) {
    e.message += `\nlast view: ${JSON.stringify({ ...last, output: last?.output.slice(-200) })}`;
    throw e;
  }
}

// The per-file button shows on hover, as a user reaches it.
async function fileAction(driver, section, file) {
  const row = By.css(`[data-testid="git-section-${section}"] [data-testid="git-file"][data-file="${file}"]`);
  await hover(driver, () => driver.findElement(row).findElement(By.css('span')), `the ${file} row`);
  const button = await driver.findElement(row).findElement(By.css('button'));
  try {
    await button.click();
  } catch (e) {
    if (e.name !== 'ElementNotInteractableError') throw e;
    // WebKitWebDriver refuses a button that is transparent until hovered; press it as the keyboard does.
    await driver.executeScript('arguments[0].focus(); arguments[0].click();', button);
  }
}

describe('the source-control and activity panels on a real repository', () => {
  test('change, stage, commit with Ctrl+Enter, and see a file made in the terminal', { timeout: 240000 }, async () => {
    const home = makeHome();
    const dir = gitProject(home.root, 'repo', { 'a.txt': 'one\n', 'b.txt': 'two\n' });
    const git = (...args) => execFileSync('git', args, { cwd: dir, encoding: 'utf8' }).trim();
    try {
      await withApp(home, async ({ driver }) => {
        await storeSettings(driver, [['lastProjectPath', dir], ['previewOpen', 'false']]);
      });
      // The commit needs an author; the test's HOME has no git identity of its own.
      fs.writeFileSync(path.join(home.root, '.gitconfig'), '[user]\n\tname = Learner\n\temail = learner@example.com\n');
      await withApp(home, async ({ driver }) => {
        await waitFor(() => driver.executeScript(`return document.querySelectorAll('[data-testid="file-entry"]').length >= 2`), 20000, 'the project');
        // The splash fades over the window first and takes the click until it is gone.
        await waitFor(() => driver.executeScript(`return !document.querySelector('[data-testid="splash-overlay"]')`), 20000, 'the splash to go');
        await press(driver, 'button[aria-label="Source Control"]');
        await until(driver, (v) => v.git === 'Clean', 'a clean repository');

        // Two files change on disk (no "git-changed": nothing inside .git moved); a tab change
        // refreshes the panel.
        fs.writeFileSync(path.join(dir, 'a.txt'), 'one, edited\n');
        fs.writeFileSync(path.join(dir, 'b.txt'), 'two, edited\n');
        await driver.findElement(By.css('button[aria-label="Files"]')).click();
        await driver.findElement(By.css('button[aria-label="Source Control"]')).click();
        await until(driver, (v) => v.changes.includes('a.txt') && v.changes.includes('b.txt'), 'both changes listed');

        await fileAction(driver, 'stage', 'a.txt');
        let v = await until(driver, (s) => s.staged.join() === 'a.txt' && s.changes.join() === 'b.txt', 'a.txt staged');
        assert.equal(git('diff', '--cached', '--name-only'), 'a.txt');

        // A message of blanks only cannot commit.
        const box = await driver.findElement(By.css('[data-testid="git-commit-message"]'));
        await box.click();
        await driver.actions().sendKeys('   ').perform();
        v = await panels(driver);
        assert.equal(v.commitEnabled, false);
        await driver.actions().sendKeys('Edit the first file  ').perform();
        await until(driver, (s) => s.commitEnabled, 'the commit button enabled');
        saveArtifact('git-panel.png', await driver.takeScreenshot(), 'base64');
        await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
        v = await until(driver, (s) => s.toasts.some((t) => t.includes('Committed')) && s.staged.length === 0, 'the commit');
        assert.equal(git('log', '-1', '--format=%s'), 'Edit the first file');
        assert.equal(git('rev-list', '--count', 'HEAD'), '2');
        assert.ok(v.toasts.some((t) => t.includes(git('rev-parse', '--short', 'HEAD'))), `a toast with the new hash (${JSON.stringify(v.toasts)})`);
        assert.deepEqual(v.changes, ['b.txt']);
        assert.equal(await box.getAttribute('value'), '');

        // A file made from the terminal after opening shows in the activity panel.
        await until(driver, (s) => s.terminals >= 1 && /[$#]\s*$/.test(s.output), 'the terminal prompt');
        await hover(driver, () => driver.findElement(By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen')), 'the terminal', { x: 5, y: 5 });
        await driver.actions().click().perform();
        await driver.actions().sendKeys('echo made > made.txt', Key.ENTER).perform();
        await waitFor(() => fs.existsSync(path.join(dir, 'made.txt')), 15000, 'made.txt on disk');
        await driver.findElement(By.css('button[aria-label="Activity"]')).click();
        await driver.findElement(By.css('button[aria-label="refresh activity"]')).click();
        v = await until(driver, (s) => s.activityFiles.some((f) => f.includes('made.txt')), 'made.txt in the activity panel');
        assert.ok(v.activityFiles.some((f) => f.includes('b.txt')), JSON.stringify(v.activityFiles));
        assert.ok(!v.activityFiles.some((f) => f.includes('a.txt')), 'a.txt was committed');
        saveArtifact('activity-panel.png', await driver.takeScreenshot(), 'base64');
        assert.equal(v.crashed, false);
      });
    } finally {
      home.cleanup();
    }
  });
});
