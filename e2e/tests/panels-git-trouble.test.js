// The source-control panel when git says no, on real repositories: a merge stopped by a
// conflict, a locked index and a file gone before it was staged.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome } from '../lib/app.js';
import { fileAction, openSourceControl, until } from '../lib/gitPanel.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { gitProject, withApp } from '../lib/workspace.js';

const OTHER = 'rgb(110, 110, 118)';
const ADDED = 'rgb(34, 197, 94)';
const MODIFIED = 'rgb(234, 179, 8)';

// A project whose changes are made before the app starts, with every file dated in the past and
// the index written after them, so that git's status query finds nothing to rewrite in ".git":
// the panel then changes only when the test makes git write there.
function project(home, name, files, prepare) {
  fs.writeFileSync(path.join(home.root, '.gitconfig'), '[user]\n\tname = Learner\n\temail = learner@example.com\n');
  const dir = gitProject(home.root, name, files);
  const env = { ...process.env, HOME: home.root, GIT_CONFIG_NOSYSTEM: '1' };
  const git = (...args) => execFileSync('git', args, { cwd: dir, env, encoding: 'utf8' }).trim();
  const tryGit = (...args) => spawnSync('git', args, { cwd: dir, env, encoding: 'utf8' });
  prepare({ dir, git, tryGit });
  const past = new Date(Date.now() - 3600_000);
  for (const f of fs.readdirSync(dir)) if (f !== '.git') fs.utimesSync(path.join(dir, f), past, past);
  tryGit('update-index', '-q', '--refresh');
  return { dir, git };
}

async function run(home, dir, fn) {
  await withApp(home, async ({ driver }) => {
    await storeSettings(driver, [
      ['lastProjectPath', dir],
      ['previewOpen', 'false'],
    ]);
  });
  await withApp(home, async ({ driver }) => {
    await openSourceControl(driver);
    await fn(driver);
  });
}

async function commitWithKeys(driver, message) {
  const box = await driver.findElement(By.css('[data-testid="git-commit-message"]'));
  await box.click();
  if (message) await driver.actions().sendKeys(message).perform();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
}

describe('the source-control panel when git refuses', () => {
  test(
    'a merge stopped by a conflict: listed twice as "other", no commit until staged, then a merge commit',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      try {
        const { dir, git } = project(home, 'merge', { 'a.txt': 'base\n' }, ({ dir, git, tryGit }) => {
          git('checkout', '-q', '-b', 'other');
          fs.writeFileSync(path.join(dir, 'a.txt'), 'theirs\n');
          fs.writeFileSync(path.join(dir, 'c.txt'), 'new on other\n');
          git('add', '-A');
          git('commit', '-q', '-m', 'other side');
          git('checkout', '-q', 'main');
          fs.writeFileSync(path.join(dir, 'a.txt'), 'ours\n');
          git('commit', '-q', '-am', 'our side');
          assert.notEqual(tryGit('merge', '-q', 'other').status, 0, 'the merge must stop on the conflict');
        });
        await run(home, dir, async (driver) => {
          // The conflicted file is in both sections as "other"; the cleanly merged one is staged.
          let v = await until(driver, (s) => s.staged.length === 2 && s.changes.length === 1, 'the merge state');
          // In path order, the conflict among the other changes.
          assert.deepEqual(v.stagedLook, [
            { file: 'a.txt', kind: 'other', color: OTHER },
            { file: 'c.txt', kind: 'added', color: ADDED },
          ]);
          assert.deepEqual(v.changesLook, [{ file: 'a.txt', kind: 'other', color: OTHER }]);
          saveArtifact('git-panel-merge.png', await driver.takeScreenshot(), 'base64');

          // Something is staged, so the panel lets the learner try; git refuses with its reason and
          // the message stays for the next try.
          await commitWithKeys(driver, 'Merge the other side');
          v = await until(driver, (s) => s.toasts.some((t) => t.includes('Failed to commit')), 'the refusal');
          assert.ok(
            v.toasts.some((t) => /Failed to commit.*unmerged/s.test(t)),
            JSON.stringify(v.toasts),
          );
          assert.equal(v.message, 'Merge the other side');
          assert.equal(git('rev-list', '--count', 'HEAD'), '2');
          assert.ok(fs.existsSync(path.join(dir, '.git', 'MERGE_HEAD')));

          // Resolving on disk and staging the file marks it resolved; then the merge commits.
          fs.writeFileSync(path.join(dir, 'a.txt'), 'ours and theirs\n');
          await fileAction(driver, 'stage', 'a.txt');
          v = await until(
            driver,
            (s) => s.changes.length === 0 && s.staged.length === 2 && s.stagedLook.some((f) => f.kind === 'modified'),
            'a.txt resolved',
          );
          assert.deepEqual(v.stagedLook, [
            { file: 'a.txt', kind: 'modified', color: MODIFIED },
            { file: 'c.txt', kind: 'added', color: ADDED },
          ]);
          await commitWithKeys(driver, '');
          v = await until(
            driver,
            (s) => s.toasts.some((t) => t.includes('Committed')) && s.git === 'Clean',
            'the merge commit',
          );
          assert.equal(git('log', '-1', '--format=%s'), 'Merge the other side');
          assert.equal(git('log', '-1', '--format=%P').split(' ').length, 2, 'a merge commit has two parents');
          assert.equal(fs.existsSync(path.join(dir, '.git', 'MERGE_HEAD')), false);
          assert.equal(fs.readFileSync(path.join(dir, 'a.txt'), 'utf8'), 'ours and theirs\n');
          assert.equal(v.crashed, false);
        });
      } finally {
        home.cleanup();
      }
    },
  );

  test(
    "a file gone before staging and a locked index fail with git's text, and staging works again after",
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      try {
        const { dir, git } = project(home, 'locked', { 'a.txt': 'one\n', 'b.txt': 'two\n' }, ({ dir }) => {
          fs.writeFileSync(path.join(dir, 'a.txt'), 'one, edited\n');
          fs.writeFileSync(path.join(dir, 'new.txt'), 'new\n');
        });
        const lock = path.join(dir, '.git', 'index.lock');
        await run(home, dir, async (driver) => {
          let v;
          await until(driver, (s) => s.changes.join() === 'a.txt,new.txt', 'both changes listed');

          // Removed on disk: only the working tree moved, so the row stays until git is asked.
          fs.rmSync(path.join(dir, 'new.txt'));
          await fileAction(driver, 'stage', 'new.txt');
          v = await until(driver, (s) => s.toasts.some((t) => t.includes('Failed to stage')), 'the pathspec failure');
          assert.ok(
            v.toasts.some((t) => /Failed to stage.*git error: .*new\.txt.*did not match any files/s.test(t)),
            JSON.stringify(v.toasts),
          );

          // Another git holds the index: staging fails with git's words about the lock and changes nothing.
          fs.writeFileSync(lock, '');
          await fileAction(driver, 'stage', 'a.txt');
          v = await until(driver, (s) => s.toasts.some((t) => t.includes('index.lock')), 'the lock failure');
          assert.ok(
            v.toasts.some((t) => /Failed to stage.*git error: .*index\.lock.*File exists/s.test(t)),
            JSON.stringify(v.toasts),
          );
          saveArtifact('git-panel-locked.png', await driver.takeScreenshot(), 'base64');
          assert.equal(git('diff', '--cached', '--name-only'), '');
          assert.deepEqual(v.staged, []);
          assert.ok(v.changes.includes('a.txt'));
          assert.equal(v.crashed, false);

          // The lock gone, the same button stages the file.
          fs.rmSync(lock);
          await fileAction(driver, 'stage', 'a.txt');
          v = await until(driver, (s) => s.staged.join() === 'a.txt', 'a.txt staged');
          assert.equal(git('diff', '--cached', '--name-only'), 'a.txt');
          assert.equal(v.crashed, false);
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
