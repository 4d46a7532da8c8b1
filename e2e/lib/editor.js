// The file tree and the editor as the tests drive them: a folder of files on disk, a file's row in
// the tree, Ctrl chords into the editor, and a file's text on disk awaited.
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './app.js';

/** Writes `files` ({ relative path: text }) under `root`/projects/`name`; answers the folder. */
export function projectFolder(root, name, files) {
  const dir = path.join(root, 'projects', name);
  fs.mkdirSync(dir, { recursive: true });
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), text);
  }
  return dir;
}

/** The file tree's row of the file or folder `name`. */
export const fileRow = (name) => By.xpath(`//button[@data-testid="file-entry"][normalize-space(.)="${name}"]`);

/** Ctrl+`key` with real key events into what holds the keyboard. */
export const ctrl = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

/** Waits until `file` holds exactly `expected`; a failure says what it holds, byte by byte. */
export async function waitForFile(file, expected, deadlineMs = 30000) {
  try {
    await waitFor(
      () => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === expected,
      deadlineMs,
      `${file} to hold ${JSON.stringify(expected)}`,
    );
  } catch (e) {
    e.message += `; it holds ${fs.existsSync(file) ? fs.readFileSync(file).toString('hex') : null}`;
    throw e;
  }
}
