import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, launchAgain, makeHome, waitFor } from '../lib/app.js';
import { projectFolder } from '../lib/editor.js';
import { waitForMainShown, waitForSplashGone } from '../lib/page.js';
import { focusAppWindow, openAppMenu, waitView, windowGeometry, xdotool } from '../lib/workspace.js';

// A folder on the command line, as a launcher or a terminal gives it: the app opens it as the
// project, over the last project it kept, and keeps it as the last one.
describe('a folder on the command line', () => {
  const home = makeHome();
  after(() => home.cleanup());
  const first = projectFolder(home.root, 'первый проект', { 'a.txt': 'a\n', 'b.txt': 'b\n' });
  const second = projectFolder(home.root, 'second one', { 'c.txt': 'c\n' });

  const cases = [
    { what: 'a folder on a fresh profile', args: [first], name: 'первый проект', files: ['a.txt', 'b.txt'] },
    { what: 'another folder over the last project', args: [second], name: 'second one', files: ['c.txt'] },
    { what: 'no folder: the last project again', args: [], name: 'second one', files: ['c.txt'] },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const app = await launch(home, {}, c.args);
      try {
        await waitForMainShown(app.driver);
        await waitView(
          app.driver,
          (v) => !v.start && v.project === c.name && c.files.every((f) => v.files.includes(f)),
          `the project ${c.name} with ${c.files.join(', ')}`,
        );
      } catch (e) {
        e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
        throw e;
      } finally {
        await app.quit();
      }
    });
  }

  test('a folder given to a later start opens in the running window', async () => {
    const app = await launch(home);
    try {
      await waitForMainShown(app.driver);
      await waitView(app.driver, (v) => v.project === 'second one', 'the last project');
      const again = await launchAgain(home, first);
      assert.equal(again.code, 0, again.out);
      assert.match(again.out, /Handed the start to the running instance \(a folder\)/);
      await waitView(
        app.driver,
        (v) => v.project === 'первый проект' && v.files.includes('a.txt'),
        'the folder the later start named',
      );
    } catch (e) {
      e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
      throw e;
    } finally {
      await app.quit();
    }
  });
});

// The desktop matches a window to its entry by the window's class (and app_id on Wayland): both
// come from the one application id the entry and the metainfo are named by.
test('the window names the installed desktop entry', async () => {
  const linux = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../packaging/linux');
  const entry = fs.readdirSync(linux).find((f) => f.endsWith('.desktop'));
  const id = entry.replace(/\.desktop$/, '');
  const text = fs.readFileSync(path.join(linux, entry), 'utf8');
  assert.match(text, new RegExp(`^StartupWMClass=${id.replaceAll('.', '\\.')}$`, 'm'));
  assert.match(text, /^Exec=moriv %u$/m);
  assert.match(text, /^MimeType=x-scheme-handler\/moriv;$/m);
  const metainfo = fs.readFileSync(path.join(linux, `${id}.metainfo.xml.in`), 'utf8');
  assert.match(metainfo, new RegExp(`<id>${id}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${entry}</launchable>`));

  const home = makeHome();
  const app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    const windows = xdotool('search', '--onlyvisible', '--pid', String(app.pid)).split('\n').filter(Boolean);
    assert.equal(windows.length, 1, `visible windows of pid ${app.pid}: ${windows}`);
    const wmClass = execFileSync('xprop', ['-id', windows[0], 'WM_CLASS'], { encoding: 'utf8', timeout: 10000 });
    const [instance] = [...wmClass.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    assert.equal(instance, id, wmClass);

    // The readable name stays the product's where GTK would show the id: About's title.
    await waitForSplashGone(app.driver);
    await openAppMenu(windowGeometry(focusAppWindow()));
    for (const key of ['Down', 'Return']) xdotool('key', key);
    const about = () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '^About Moriv$').split('\n').filter(Boolean);
      } catch {
        return null; // xdotool fails when nothing matches
      }
    };
    await waitFor(() => about()?.length === 1, 10000, 'the About window titled "About Moriv"');
    xdotool('key', 'Escape');
  } finally {
    await app.quit();
    home.cleanup();
  }
});
