// A key in a text field and in the editor on a small file: keydown to the frame after it, in the
// real app against the same component alone in the same window and run (bare.tsx). The fields
// are the SSH connection dialog's host and the preview's server command. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/fields/type_fields.mjs [--runs N]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, app, buildBare, figures, launchWithFile, runsArg, showFiles, typeKeys } from '../editor/common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const KEYS = 60;
const SMALL = 'export function add(a: number, b: number): number {\n  return a + b;\n}\n'.repeat(20);

const focusedIs = (driver, css) => driver.executeScript('return !!document.activeElement?.closest(arguments[0])', css);

async function press(driver, where, what) {
  const locator = typeof where === 'string' ? By.css(where) : where;
  await app.waitFor(
    async () => {
      try {
        await driver.findElement(locator).click();
        return true;
      } catch (e) {
        if (['ElementClickInterceptedError', 'NoSuchElementError', 'ElementNotInteractableError'].includes(e.name))
          return false;
        throw e;
      }
    },
    60000,
    what,
  );
}

async function oneRun(bare) {
  const { home, started, row } = await launchWithFile('small.ts', SMALL);
  const { driver } = started;
  try {
    const out = {};
    // The editor on a small file.
    await showFiles(driver);
    await app.waitFor(async () => (await driver.findElements(By.xpath(row)))[0], 60000, 'the file row');
    await driver.findElement(By.xpath(row)).click();
    await app.waitFor(() => focusedIs(driver, '.cm-editor'), 30000, 'the editor focused');
    await driver.executeScript(bare);
    // In turns, a third of the keys each: the seconds after a file opens are busier for the whole
    // page (the view alone, typed after, did not share them).
    out.appEditor = [];
    out.bareEditor = [];
    for (let turn = 0; turn < 3; turn++) {
      await driver.executeScript('document.querySelector("[data-testid=code-editor] .cm-content").focus()');
      out.appEditor.push(...(await typeKeys(driver, KEYS / 3)));
      await driver.executeScript(
        'window.__bareEditorView = window.__bareFields.editor(arguments[0]); window.__bareEditorView.focus();',
        SMALL,
      );
      out.bareEditor.push(...(await typeKeys(driver, KEYS / 3)));
      await driver.executeScript('window.__bareEditorView.destroy()');
    }

    // The SSH dialog's host field.
    await press(driver, 'button[aria-label="Remote"][data-testid="activity-button"]', 'the Remote button');
    const create =
      '//*[@data-testid="ssh-connection-list"]//button[normalize-space(.)="New SSH Connection" or @aria-label="New SSH Connection"]';
    await press(driver, By.xpath(create), 'New SSH Connection');
    await press(driver, '#ssh-host', 'the host field');
    await app.waitFor(() => focusedIs(driver, '#ssh-host'), 30000, 'the host field focused');
    out.appField = await typeKeys(driver, KEYS);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor(
      async () => (await driver.findElements(By.css('#ssh-host'))).length === 0,
      30000,
      'the dialog closed',
    );
    await driver.executeScript('window.__bareDialog = window.__bareFields.sshDialog()');
    await press(driver, '#ssh-host', 'the bare host field');
    await app.waitFor(() => focusedIs(driver, '#ssh-host'), 30000, 'the bare host field focused');
    out.bareField = await typeKeys(driver, KEYS);
    await driver.executeScript('window.__bareDialog.destroy()');

    // The preview's server command, in the workspace's panel and then alone.
    await press(driver, By.xpath('//header//button[normalize-space(.)="Preview"]'), 'the Preview button');
    const command = '[data-testid="server-command"]';
    await press(driver, command, 'the server command field');
    await app.waitFor(() => focusedIs(driver, command), 30000, 'the server command field focused');
    out.appCommand = await typeKeys(driver, KEYS);
    await press(driver, By.xpath('//header//button[normalize-space(.)="Preview"]'), 'the Preview button');
    await driver.executeScript('window.__bareForm = window.__bareFields.serverForm()');
    await press(driver, command, 'the bare server command field');
    await app.waitFor(() => focusedIs(driver, command), 30000, 'the bare server command field focused');
    out.bareCommand = await typeKeys(driver, KEYS);
    await driver.executeScript('window.__bareForm.destroy()');
    return out;
  } finally {
    await started.quit();
    home.cleanup();
  }
}

const bare = await buildBare(path.join(here, 'bare.tsx'), 'bareFields');
const all = { appEditor: [], bareEditor: [], appField: [], bareField: [], appCommand: [], bareCommand: [] };
const runs = runsArg();
for (let i = 0; i < runs; i++) {
  try {
    const r = await oneRun(bare);
    for (const k of Object.keys(all)) all[k].push(...r[k]);
    console.log(`run ${i + 1}: ${figures('editor', r.appEditor, r.bareEditor)}`);
    console.log(`run ${i + 1}: ${figures('SSH host field', r.appField, r.bareField)}`);
    console.log(`run ${i + 1}: ${figures('server command field', r.appCommand, r.bareCommand)}`);
  } catch (e) {
    console.log(`run ${i + 1}: not measured (${e.name}: ${String(e.message).split('\n')[0]})`);
  }
}
if (all.appEditor.length) {
  console.log(`keydown → next frame, ${KEYS} keys a run:`);
  console.log(`  ${figures('editor, small file', all.appEditor, all.bareEditor)}`);
  console.log(`  ${figures('SSH dialog host field', all.appField, all.bareField)}`);
  console.log(`  ${figures('preview server command field', all.appCommand, all.bareCommand)}`);
}
