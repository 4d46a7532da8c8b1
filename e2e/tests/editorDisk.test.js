// The editor and another writer on the same files, in the real window: a shell command changes or
// deletes a file while its tab is open, as an assistant in a terminal tab does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { saveArtifact } from '../lib/page.js';
import { call, makeHome, waitFor, waitForReading } from '../lib/app.js';
import { ctrl, fileRow, projectFolder, waitForFile } from '../lib/editor.js';
import { awayAndBack, openSidePanel, press, typeKeys, withProjectReopened } from '../lib/workspace.js';

const project = (root, files) => projectFolder(root, 'shared', files);

function view(driver) {
  return driver.executeScript(`
    const active = document.querySelector('[data-testid="editor-tab"][aria-selected="true"]');
    return {
      active: active ? active.textContent.trim() : null,
      dirty: active?.dataset.dirty === 'true',
      deleted: active?.dataset.deleted === 'true',
      doc: Array.from(document.querySelectorAll('.cm-content .cm-line')).map((l) => l.textContent).join('\\n'),
      cursor: document.querySelector('[data-testid="cursor-position"]')?.textContent.trim() ?? null,
      note: document.querySelector('[data-testid="editor-note"]')?.textContent.trim() ?? null,
      changedBar: document.querySelector('[data-testid="editor-disk-changed"]')?.textContent.trim() ?? null,
      deletedBar: document.querySelector('[data-testid="editor-disk-deleted"]')?.textContent.trim() ?? null,
      question: document.querySelector('[data-testid="overwrite-dialog"]')?.textContent.trim() ?? null,
      focused: !!document.activeElement?.closest('.cm-editor'),
      scrollTop: document.querySelector('.cm-scroller')?.scrollTop ?? null,
      toasts: Array.from(document.querySelectorAll('[data-sonner-toast]')).map((e) => e.textContent.trim()),
      crashed: /critical error/i.test(document.body.textContent),
    };`);
}

const until = (driver, check, what) => waitForReading(() => view(driver), check, what, 20000);

const save = (driver) => ctrl(driver, 's');

/** The keyboard back in the code view, the cursor at the end of the text. */
async function toTheEnd(driver) {
  await press(driver, By.css('.cm-content'), 'the code view');
  await ctrl(driver, Key.END);
}

// What another program does to the file: `sed -i` writes a new file and renames it over the old.
const sed = (file, script) => execFileSync('sed', ['-i', script, file]);

async function openFromTree(driver, name) {
  await press(driver, fileRow(name), name);
  return until(driver, (s) => s.active === name && s.focused, `${name} open and focused`);
}

describe('the editor follows the disk', () => {
  test('clean and dirty tabs, a save over a changed file, a deleted file', { timeout: 300000 }, async () => {
    const home = makeHome();
    const lines = Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
    const dir = project(home.root, { 'clean.txt': lines, 'dirty.txt': 'base\n', 'gone.txt': 'keep me\n' });
    const file = (name) => path.join(dir, name);
    try {
      await withProjectReopened(home, dir, 3, async ({ driver }) => {
        await openSidePanel(driver, 'Files');

        // A clean tab takes the new text, the cursor stays on its line and the text where it was
        // on screen, the status bar says so.
        await openFromTree(driver, 'clean.txt');
        await driver.actions().keyDown(Key.CONTROL).sendKeys('g').keyUp(Key.CONTROL).perform();
        await (
          await waitFor(() => driver.findElement(By.css('[data-testid="goto-line-input"]')), 5000, 'go to line')
        ).sendKeys('150', Key.ENTER);
        await until(driver, (s) => s.cursor === 'Ln 150, Col 1' && s.focused, 'the cursor on line 150');
        await typeKeys(driver, Key.END);
        let v = await until(driver, (s) => s.cursor === 'Ln 150, Col 9', 'the cursor at the end of line 150');
        assert.ok(v.scrollTop > 1000, `scrolled down (${v.scrollTop})`);
        const before = v;
        // Above and below what is on screen; the same number of lines.
        sed(file('clean.txt'), 's/^line 2$/line two, changed by someone else/; s/^line 299$/line 299, too/');
        v = await until(driver, (s) => s.note !== null, 'the note of the new text');
        saveArtifact('editor-disk-reloaded.png', await driver.takeScreenshot(), 'base64');
        assert.equal(v.note, 'clean.txt changed on disk: reloaded');
        assert.equal(v.cursor, 'Ln 150, Col 9');
        assert.ok(
          Math.abs(v.scrollTop - before.scrollTop) <= 1,
          `scroll kept: ${before.scrollTop} then ${v.scrollTop}`,
        );
        assert.equal(v.doc, before.doc, 'the same lines on screen');
        assert.equal(v.dirty, false);
        await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
        await until(driver, (s) => s.doc.includes('line two, changed by someone else'), 'the new text at the top');

        // A dirty tab keeps the learner's text: the bar shows; Keep mine keeps it, and the save then
        // writes it without a question.
        await openFromTree(driver, 'dirty.txt');
        await typeKeys(driver, Key.END, ' mine');
        await until(driver, (s) => s.dirty, 'dirty.txt dirty');
        sed(file('dirty.txt'), 's/base/theirs/');
        v = await until(driver, (s) => s.changedBar !== null, 'the changed-on-disk bar');
        saveArtifact('editor-disk-changed-bar.png', await driver.takeScreenshot(), 'base64');
        assert.match(v.changedBar, /The file changed on disk/);
        assert.equal(v.doc, 'base mine\n');
        await press(driver, By.css('[data-testid="editor-disk-keep"]'), 'Keep mine');
        v = await until(driver, (s) => s.changedBar === null, 'the bar gone');
        assert.equal(v.doc, 'base mine\n');
        await press(driver, By.css('.cm-content'), 'the code view');
        await save(driver);
        await waitForFile(file('dirty.txt'), 'base mine\n');
        assert.equal((await view(driver)).question, null);

        // Reload takes the disk's text in place of the edits.
        await toTheEnd(driver);
        await typeKeys(driver, ' again');
        await until(driver, (s) => s.dirty, 'dirty.txt dirty again');
        sed(file('dirty.txt'), 's/base mine/from the shell/');
        await until(driver, (s) => s.changedBar !== null, 'the bar again');
        await press(driver, By.css('[data-testid="editor-disk-reload"]'), 'Reload');
        await until(driver, (s) => s.doc === 'from the shell\n' && !s.dirty, 'the disk text taken');
        assert.equal(fs.readFileSync(file('dirty.txt'), 'utf8'), 'from the shell\n');

        // A save of a file changed since it was read asks first, whether or not the watcher told.
        await toTheEnd(driver);
        await typeKeys(driver, '!');
        await until(driver, (s) => s.dirty, 'dirty.txt dirty before the save');
        sed(file('dirty.txt'), 's/shell/other writer/');
        await save(driver);
        v = await until(driver, (s) => s.question !== null, 'the overwrite question');
        saveArtifact('editor-disk-overwrite-question.png', await driver.takeScreenshot(), 'base64');
        assert.match(v.question, /dirty\.txt changed on disk since you opened it/);
        await press(driver, By.xpath('//button[normalize-space(.)="Cancel"]'), 'Cancel');
        v = await until(driver, (s) => s.question === null, 'the question gone');
        assert.equal(fs.readFileSync(file('dirty.txt'), 'utf8'), 'from the other writer\n');
        assert.equal(v.doc, 'from the shell\n!');
        await press(driver, By.css('.cm-content'), 'the code view');
        await save(driver);
        await until(driver, (s) => s.question !== null, 'the question again');
        await press(driver, By.xpath('//button[normalize-space(.)="Overwrite"]'), 'Overwrite');
        await waitForFile(file('dirty.txt'), 'from the shell\n!');
        await until(driver, (s) => !s.dirty && s.toasts.some((t) => t.includes('File saved')), 'the save');

        // A file deleted on disk marks its tab; saving writes it again.
        await openFromTree(driver, 'gone.txt');
        fs.rmSync(file('gone.txt'));
        v = await until(driver, (s) => s.deleted && s.deletedBar !== null, 'the tab marked deleted');
        saveArtifact('editor-disk-deleted.png', await driver.takeScreenshot(), 'base64');
        assert.equal(v.doc, 'keep me\n');
        await press(driver, By.css('.cm-content'), 'the code view');
        await save(driver);
        await waitForFile(file('gone.txt'), 'keep me\n');
        await until(driver, (s) => !s.deleted && s.deletedBar === null, 'the mark gone');

        // A tab not on show follows too, and comes back with its cursor where it was left.
        sed(file('clean.txt'), 's/^line 3$/line 3, changed while hidden/');
        await waitFor(
          () =>
            driver.executeScript(
              `return document.querySelector('[data-testid="editor-note"]')?.textContent.includes('clean.txt') ?? false`,
            ),
          20000,
          'the hidden tab reloaded',
        );
        await press(driver, By.css('[data-testid="editor-tab"][data-path$="clean.txt"]'), 'the clean.txt tab');
        v = await until(
          driver,
          (s) => s.active === 'clean.txt' && s.doc.includes('line 3, changed while hidden'),
          'clean.txt shown with the new text',
        );
        assert.equal(v.cursor, 'Ln 1, Col 1');
        assert.equal(v.dirty, false);
        assert.equal(v.crashed, false);
      });
    } finally {
      home.cleanup();
    }
  });
  test('a change no watcher reports is taken when the window gets the focus back', { timeout: 180000 }, async () => {
    const home = makeHome();
    const dir = project(home.root, { 'focus.txt': 'before\n' });
    try {
      await withProjectReopened(home, dir, 1, async ({ driver }) => {
        await openSidePanel(driver, 'Files');
        await openFromTree(driver, 'focus.txt');
        // As for a file on another machine, or outside the project folder: no watcher tells.
        assert.deepEqual(await call(driver, 'stop_watching'), { ok: null });
        await awayAndBack(() => sed(path.join(dir, 'focus.txt'), 's/before/after/'));
        const v = await until(driver, (s) => s.doc === 'after\n' && s.note !== null, 'the new text after the focus');
        assert.equal(v.dirty, false);
      });
    } finally {
      home.cleanup();
    }
  });
});
