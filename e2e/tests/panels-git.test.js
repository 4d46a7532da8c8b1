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
import { fileAction, openSourceControl, panels, until } from '../lib/gitPanel.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { gitProject, hover, openSidePanel, withApp } from '../lib/workspace.js';

describe('the source-control and activity panels on a real repository', () => {
  test('change, stage, commit with Ctrl+Enter, and see a file made in the terminal', { timeout: 240000 }, async () => {
    const home = makeHome();
    const dir = gitProject(home.root, 'repo', { 'a.txt': 'one\n', 'b.txt': 'two\n' });
    const git = (...args) => execFileSync('git', args, { cwd: dir, encoding: 'utf8' }).trim();
    try {
      await withApp(home, async ({ driver }) => {
        await storeSettings(driver, [
          ['lastProjectPath', dir],
          ['previewOpen', 'false'],
        ]);
      });
      // The commit needs an author; the test's HOME has no git identity of its own.
      fs.writeFileSync(path.join(home.root, '.gitconfig'), '[user]\n\tname = Learner\n\temail = learner@example.com\n');
      await withApp(home, async ({ driver }) => {
        await openSourceControl(driver, 2);
        await until(driver, (v) => v.git === 'Clean', 'a clean repository');

        // Two files change on disk (no "git-changed": nothing inside .git moved); a tab change
        // refreshes the panel.
        fs.writeFileSync(path.join(dir, 'a.txt'), 'one, edited\n');
        fs.writeFileSync(path.join(dir, 'b.txt'), 'two, edited\n');
        await openSidePanel(driver, 'Files');
        await openSidePanel(driver, 'Source Control');
        await until(driver, (v) => v.changes.includes('a.txt') && v.changes.includes('b.txt'), 'both changes listed');

        await fileAction(driver, 'stage', 'a.txt');
        let v;
        await until(driver, (s) => s.staged.join() === 'a.txt' && s.changes.join() === 'b.txt', 'a.txt staged');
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
        v = await until(
          driver,
          (s) => s.toasts.some((t) => t.includes('Committed')) && s.staged.length === 0,
          'the commit',
        );
        assert.equal(git('log', '-1', '--format=%s'), 'Edit the first file');
        assert.equal(git('rev-list', '--count', 'HEAD'), '2');
        assert.ok(
          v.toasts.some((t) => t.includes(git('rev-parse', '--short', 'HEAD'))),
          `a toast with the new hash (${JSON.stringify(v.toasts)})`,
        );
        assert.deepEqual(v.changes, ['b.txt']);
        assert.equal(await box.getAttribute('value'), '');

        // A file made from the terminal after opening shows in the activity panel.
        await until(driver, (s) => s.terminals >= 1 && /[$#]\s*$/.test(s.output), 'the terminal prompt');
        await hover(
          driver,
          () => driver.findElement(By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen')),
          'the terminal',
          { x: 5, y: 5 },
        );
        await driver.actions().click().perform();
        await driver.actions().sendKeys('echo made > made.txt', Key.ENTER).perform();
        await waitFor(() => fs.existsSync(path.join(dir, 'made.txt')), 15000, 'made.txt on disk');
        await driver.findElement(By.css('button[aria-label="Activity"]')).click();
        await driver.findElement(By.css('button[aria-label="refresh activity"]')).click();
        v = await until(
          driver,
          (s) => s.activityFiles.some((f) => f.includes('made.txt')),
          'made.txt in the activity panel',
        );
        assert.ok(
          v.activityFiles.some((f) => f.includes('b.txt')),
          JSON.stringify(v.activityFiles),
        );
        assert.ok(!v.activityFiles.some((f) => f.includes('a.txt')), 'a.txt was committed');
        saveArtifact('activity-panel.png', await driver.takeScreenshot(), 'base64');
        assert.equal(v.crashed, false);
      });
    } finally {
      home.cleanup();
    }
  });
});
