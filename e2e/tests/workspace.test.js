// The workspace as a user meets it: the start screen, the real folder chooser
// answered from the keyboard, the open project, and what comes back after restarts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, storeSettings, waitForMainShown } from '../lib/page.js';

function gitProject(root, name, files) {
  const dir = path.join(root, 'projects', name);
  fs.mkdirSync(dir, { recursive: true });
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), text);
  }
  const git = (...args) => execFileSync('git', args, { cwd: dir, stdio: 'ignore' });
  git('init', '-q', '-b', 'main');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'add', '.');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'first');
  return dir;
}

async function withApp(home, fn) {
  const app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    return await fn(app);
  } catch (e) {
    e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
    throw e;
  } finally {
    await app.quit();
  }
}

// What the workspace shows, read from the page.
function workspaceView(driver) {
  return driver.executeScript(`
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.trim());
    return {
      start: !!document.querySelector('[data-testid="start-screen"]'),
      splash: !!document.querySelector('[data-testid="splash-overlay"]'),
      project: document.querySelector('[data-testid="project-switcher"]')?.textContent.trim() ?? null,
      tabs: text('[data-testid="terminal-tab"]'),
      files: text('[data-testid="file-entry"]'),
      branch: document.querySelector('[data-testid="git-branch"]')?.textContent.trim() ?? null,
      output: document.querySelector('[data-testid="terminal-output"]')?.textContent ?? '',
      toasts: text('[data-sonner-toast]'),
    };`);
}

async function waitView(driver, check, what) {
  let last = null;
  try {
    return await waitFor(async () => {
      last = await workspaceView(driver);
      return check(last) ? last : null;
    }, 20000, what);
  } catch (e) {
    e.message += `\nlast view: ${JSON.stringify({ ...last, output: last?.output.slice(-200) })}`;
    throw e;
  }
}

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

// Answers the real GTK folder chooser as a user would: Ctrl+L, the path, Enter.
async function chooseFolder(folder) {
  const id = await waitFor(() => {
    try {
      return xdotool('search', '--name', '^Select project folder$').split('\n')[0] || null;
    } catch {
      return null;
    }
  }, 15000, 'the folder chooser');
  xdotool('windowfocus', '--sync', id);
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '20', folder);
  const open = () => {
    try {
      xdotool('search', '--name', '^Select project folder$');
      return true;
    } catch {
      return false;
    }
  };
  // The entry offers a completion ("/") as selected text; Delete drops it, as a user
  // would, so that Enter chooses the typed folder instead of going into it.
  await new Promise((r) => setTimeout(r, 600));
  xdotool('key', 'Delete');
  xdotool('key', 'Return');
  await waitFor(() => !open(), 10000, 'the folder chooser to close');
}

async function projectId(driver, folder) {
  const { ok } = await call(driver, 'db_list_projects');
  return ok.find((p) => p.path === folder)?.id ?? null;
}

async function activeSessions(driver, folder) {
  const id = await projectId(driver, folder);
  if (!id) return [];
  return (await call(driver, 'db_list_sessions', { projectId: id })).ok;
}

describe('the workspace in the real app', () => {
  test('open a project through the folder chooser, and get it and its tabs back after restarts', { timeout: 240000 }, async () => {
    const home = makeHome();
    const alpha = gitProject(home.root, 'alpha', { 'README.md': '# alpha\n', 'src/main.js': 'console.log(1);\n' });
    const beta = gitProject(home.root, 'beta', { 'index.html': '<p>beta</p>\n' });
    try {
      await withApp(home, async ({ driver }) => {
        await waitView(driver, (v) => v.start && !v.splash, 'the start screen');
        const startText = await driver.executeScript(`return document.querySelector('[data-testid="start-screen"]').textContent`);
        assert.match(startText, /Open project/);
        assert.match(startText, /AI tools/);
        saveArtifact('start-screen.png', await driver.takeScreenshot(), 'base64');

        const open = await driver.findElement(By.xpath('//*[@data-testid="start-screen"]//button[.//*[normalize-space(.)="Open project"]]'));
        await open.click();
        await chooseFolder(alpha);

        const view = await waitView(driver, (v) => v.project === 'alpha' && v.tabs.length === 1 && v.files.length === 2 && v.branch,
          'the alpha workspace');
        assert.deepEqual(view.tabs, ['Terminal']);
        assert.deepEqual(view.files.sort(), ['README.md', 'src']);
        assert.equal(view.branch, 'main');
        // The shell answers in the project's folder.
        await waitView(driver, (v) => v.output.length > 0, 'the first terminal output');
        saveArtifact('workspace.png', await driver.takeScreenshot(), 'base64');
        await waitFor(async () => (await activeSessions(driver, alpha)).length === 1, 10000, 'the tab to be saved');
        assert.deepEqual((await call(driver, 'db_get_setting', { key: 'lastProjectPath' })).ok, alpha);
      });

      // Restart: the same project with the same tabs.
      await withApp(home, async ({ driver }) => {
        const view = await waitView(driver, (v) => v.project === 'alpha' && v.tabs.length > 0 && v.files.length === 2,
          'alpha to reopen');
        assert.deepEqual(view.tabs, ['Terminal']);
        // One opening per start: the row counts two openings now.
        const { ok } = await call(driver, 'db_list_projects');
        await waitFor(async () => (await activeSessions(driver, alpha)).length === 1, 10000, 'the restored tab to be saved');
        assert.equal(ok.find((p) => p.path === alpha).open_count, 2);

        // A second project, from the switcher.
        await driver.findElement(By.css('[data-testid="project-switcher"]')).click();
        const item = await waitFor(async () => (await driver.findElements(By.xpath('//*[@role="dialog"]//button[contains(., "Open project")]')))[0],
          10000, 'the switcher popover');
        await item.click();
        await chooseFolder(beta);
        const both = await waitView(driver, (v) => v.project === 'beta' && v.tabs.length === 2 && v.files.length === 1, 'the beta workspace');
        assert.deepEqual(both.files, ['index.html']);
        await waitFor(async () => (await activeSessions(driver, beta)).length === 1, 10000, "beta's tab to be saved");
      });

      // Restart: beta comes back, and alpha's saved tab was not taken over by beta's new terminal ids.
      await withApp(home, async ({ driver }) => {
        const view = await waitView(driver, (v) => v.project === 'beta' && v.tabs.length > 0, 'beta to reopen');
        assert.deepEqual(view.tabs, ['Terminal']);
        await waitFor(async () => (await activeSessions(driver, beta)).length === 1, 10000, "beta's restored tab to be saved");
        const alphaRows = await activeSessions(driver, alpha);
        assert.deepEqual(alphaRows.map((r) => r.label), ['Terminal']);
        assert.equal(alphaRows[0].cwd, alpha);
        assert.doesNotMatch(alphaRows[0].id, /^term-/);
      });
    } finally {
      home.cleanup();
    }
  });

  const badLastProject = [
    ['a project path that no longer exists', (root) => path.join(root, 'gone')],
    ['a stored last project that is not a folder', (root) => {
      const file = path.join(root, 'notes.txt');
      fs.writeFileSync(file, 'not a folder\n');
      return file;
    }],
    ['a folder without read permission', (root) => {
      const dir = path.join(root, 'locked');
      fs.mkdirSync(dir, { mode: 0o000 });
      return dir;
    }, process.getuid?.() === 0 && 'root reads every folder; the unit tests cover this branch'],
  ];

  for (const [name, make, skip] of badLastProject) {
    test(`${name}: a clear notification, the start screen, nothing written`, { timeout: 120000, skip }, async () => {
      const home = makeHome();
      const target = make(home.root);
      try {
        await withApp(home, async ({ driver }) => {
          await storeSettings(driver, [['lastProjectPath', target]]);
        });
        await withApp(home, async ({ driver }) => {
          const view = await waitView(driver, (v) => v.start && v.toasts.length > 0, 'the notification');
          assert.match(view.toasts.join('\n'), /Cannot open project/);
          assert.ok(view.toasts.join('\n').includes(target), view.toasts.join('\n'));
          assert.equal(view.tabs.length, 0);
          assert.deepEqual((await call(driver, 'db_list_projects')).ok, []);
          assert.deepEqual((await call(driver, 'db_get_setting', { key: 'lastProjectPath' })).ok, target);
        });
      } finally {
        home.cleanup();
      }
    });
  }
});
