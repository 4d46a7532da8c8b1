// The source-control and activity panels on a real repository, through the real back end: files
// changed on disk show up, staging from the panel moves them, a commit lands in `git log`, and a
// file made from the terminal shows in the activity panel.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor, waitForReading } from '../lib/app.js';
import { fileAction, openSourceControl, panels, until } from '../lib/gitPanel.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { fileRow } from '../lib/editor.js';
import { gitProject, hover, openSidePanel, press, withApp } from '../lib/workspace.js';

// How long a change may take to show in the panels: the watcher's batch window, one read of the
// summary and a drawing, with room for a loaded machine.
const FOLLOW_MS = 4000;

// The panels read again, for at most FOLLOW_MS.
const soon = (driver, check, what) =>
  waitForReading(
    () => panels(driver),
    check,
    what,
    FOLLOW_MS,
    (last) => `last view: ${JSON.stringify({ ...last, output: last?.output.slice(-200) })}`,
  );

const overviewFiles = (driver) =>
  driver.executeScript(
    `return Array.from(document.querySelectorAll('[data-testid="overview-changed-file"]')).map((e) => e.textContent.trim())`,
  );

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

  test(
    'an edit saved in the editor and files changed by a shell command show while the panels are open',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const dir = gitProject(home.root, 'follow', { 'a.txt': 'one\n', 'b.txt': 'two\n' });
      try {
        await withApp(home, ({ driver }) =>
          storeSettings(driver, [
            ['lastProjectPath', dir],
            ['previewOpen', 'false'],
          ]),
        );
        await withApp(home, async ({ driver }) => {
          await openSourceControl(driver, 2);
          await until(driver, (v) => v.git === 'Clean', 'a clean repository');
          await openSidePanel(driver, 'Files');
          await press(driver, fileRow('a.txt'), 'a.txt');
          await waitFor(
            () => driver.executeScript(`return !!document.activeElement?.closest('.cm-editor')`),
            20000,
            'a.txt open in the editor',
          );
          await openSidePanel(driver, 'Source Control');
          await until(driver, (v) => v.git === 'Clean', 'still clean');

          // The learner's edit, saved with Ctrl+S: nothing inside .git is written.
          await press(driver, By.css('.cm-content'), 'the editor text');
          await driver.actions().sendKeys(Key.END, ' edited').perform();
          await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
          await until(driver, (v) => v.toasts.some((t) => t.includes('File saved')), 'the save');
          await waitFor(
            () => fs.readFileSync(path.join(dir, 'a.txt'), 'utf8').includes('edited'),
            10000,
            'a.txt on disk',
          );
          await soon(driver, (v) => v.changes.join() === 'a.txt', 'the saved file listed under Changes');
          saveArtifact('git-panel-after-save.png', await driver.takeScreenshot(), 'base64');

          // The assistant's side: a shell edits one file and makes another, without the editor.
          execFileSync('sh', ['-c', 'echo more >> b.txt && echo new > c.txt'], { cwd: dir });
          await soon(
            driver,
            (v) => ['a.txt', 'b.txt', 'c.txt'].every((f) => v.changes.includes(f)),
            'the files a shell changed listed under Changes',
          );

          // The overview and the activity panel follow the same summary.
          await openSidePanel(driver, 'Project');
          await waitForReading(
            () => overviewFiles(driver),
            (files) => ['a.txt', 'b.txt', 'c.txt'].every((f) => files.some((t) => t.endsWith(f))),
            'the overview listing the three changes',
            FOLLOW_MS,
          );
          execFileSync('sh', ['-c', 'rm c.txt && git checkout -q -- b.txt'], { cwd: dir });
          const left = await waitForReading(
            () => overviewFiles(driver),
            (files) => files.length === 1,
            'the overview after the shell put two files back',
            FOLLOW_MS,
          );
          assert.ok(left[0].endsWith('a.txt'), JSON.stringify(left));
          await openSidePanel(driver, 'Activity');
          execFileSync('sh', ['-c', 'echo later > later.txt'], { cwd: dir });
          const v = await soon(
            driver,
            (s) => s.activityFiles.some((f) => f.includes('later.txt')),
            'a file made later in the activity panel, without pressing refresh',
          );
          assert.equal(v.crashed, false);
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
