// The source-control panel as the end-to-end tests read and drive it.
import { By } from 'selenium-webdriver';
import { waitFor, waitForReading } from './app.js';
import { hover, openSidePanel } from './workspace.js';
import { waitForSplashGone } from './page.js';

export function panels(driver) {
  return driver.executeScript(`
    const rows = (sel) => Array.from(document.querySelectorAll(sel + ' [data-testid="git-file"]'));
    const files = (sel) => rows(sel).map((e) => e.dataset.file);
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.trim());
    const look = (sel) => rows(sel).map((e) => ({
      file: e.dataset.file,
      kind: e.dataset.kind,
      color: getComputedStyle(e.querySelector('svg')).color,
    }));
    return {
      git: document.querySelector('[data-testid="git-panel"]')?.textContent.trim() ?? null,
      changes: files('[data-testid="git-section-stage"]'),
      staged: files('[data-testid="git-section-unstage"]'),
      changesLook: look('[data-testid="git-section-stage"]'),
      stagedLook: look('[data-testid="git-section-unstage"]'),
      commitEnabled: document.querySelector('[data-testid="git-commit"]')?.disabled === false,
      message: document.querySelector('[data-testid="git-commit-message"]')?.value ?? null,
      activityFiles: text('[data-testid="activity-file"]'),
      terminals: document.querySelectorAll('[data-testid="terminal-tab"]').length,
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      toasts: text('[data-sonner-toast]'),
      crashed: /critical error/i.test(document.body.textContent),
    };`);
}

export async function until(driver, check, what) {
  return waitForReading(
    () => panels(driver),
    check,
    what,
    20000,
    (last) => `last view: ${JSON.stringify({ ...last, output: last?.output.slice(-200) })}`,
  );
}

// The per-file button shows on hover, as a user reaches it.
export async function fileAction(driver, section, file) {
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

// The project from the last session is open and the source-control tab is selected.
export async function openSourceControl(driver, entries = 1) {
  await waitFor(
    () => driver.executeScript(`return document.querySelectorAll('[data-testid="file-entry"]').length >= ${entries}`),
    20000,
    'the project',
  );
  // The splash fades over the window first and takes the click until it is gone.
  await waitForSplashGone(driver, 20000, 'the splash to go');
  await openSidePanel(driver, 'Source Control');
}
