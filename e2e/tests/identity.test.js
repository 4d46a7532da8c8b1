// The program as a learner meets it: under a decimal-comma locale its window style still parses,
// About names it with its one version, and its log is kept in a file the page can attach.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { screenArtifact, waitForMainShown, waitForSplashGone } from '../lib/page.js';
import { focusAppWindow, openAppMenu, windowGeometry, xdotool } from '../lib/workspace.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const version = JSON.parse(fs.readFileSync(path.resolve(here, '../../frontend/package.json'), 'utf8')).version;

// ru_RU.UTF-8 as installed, or compiled here into a folder LOCPATH names; null when neither works.
function commaLocale() {
  const installed = execFileSync('locale', ['-a'], { encoding: 'utf8' }).split('\n');
  if (installed.some((l) => /^ru_RU\.utf-?8$/i.test(l))) return { env: {}, cleanup() {} };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moriv-locale-'));
  try {
    execFileSync('localedef', ['-i', 'ru_RU', '-f', 'UTF-8', path.join(dir, 'ru_RU.UTF-8')], {
      stdio: 'ignore',
      timeout: 60000,
    });
    return { env: { LOCPATH: dir }, cleanup: () => fs.rmSync(dir, { recursive: true, force: true }) };
  } catch {
    fs.rmSync(dir, { recursive: true, force: true });
    return null;
  }
}

const locale = commaLocale();

// About's title, "About %s" of GTK's own translations (here the Russian one) around the name.
const ABOUT = '(About|О) Moriv';

// The visible window whose whole title matches, or null.
function shownWindow(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0] || null;
  } catch {
    return null; // xdotool says "none" by failing
  }
}

function shownTitles() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.')
      .split('\n')
      .map((w) => {
        try {
          return xdotool('getwindowname', w);
        } catch {
          return '?';
        }
      });
  } catch {
    return [];
  }
}

// A decimal-comma locale, and the C one as a desktop without a language setting has.
const locales = [
  { name: 'ru_RU.UTF-8', env: locale?.env, skip: !locale && 'no ru_RU.UTF-8 locale and no localedef to make one' },
  { name: 'C.UTF-8', env: {}, skip: false },
];

describe('identity, locale and log', () => {
  after(() => locale?.cleanup());
  for (const l of locales) {
    test(
      `under ${l.name} the window style parses, About names the program, and the log file holds the start`,
      { skip: l.skip, timeout: 180000 },
      async () => {
        const home = makeHome();
        const state = path.join(home.root, 'state');
        const app = await launch(home, { ...l.env, LANG: l.name, LC_ALL: l.name, XDG_STATE_HOME: state });
        try {
          const { driver } = app;
          await waitForMainShown(driver);
          await waitForSplashGone(driver);
          // GTK reads the window's background with the C locale's point; "0,000" it refuses.
          assert.doesNotMatch(app.log(), /Theme parsing error/);
          assert.match(app.log(), new RegExp(`Moriv starting v${version.replaceAll('.', '\\.')}`));

          // One version: the shell's answer is the page's package version.
          assert.deepEqual(await call(driver, 'plugin:app|version', {}), { ok: version });

          // The log also lands in the state folder, and the page can read its end.
          const file = path.join(state, 'moriv', 'moriv.log');
          await waitFor(() => fs.existsSync(file), 10000, 'the log file');
          const tail = await call(driver, 'read_log_tail', {});
          assert.ok(tail.ok.includes(`app_lib: Moriv starting v${version}`), tail.ok.slice(0, 400));
          assert.ok(tail.ok.endsWith('\n'));
          assert.ok(fs.readFileSync(file, 'utf8').includes(`Moriv starting v${version}`));

          // About, the first item of the "Moriv" menu: its own window, named after the program.
          const geo = windowGeometry(focusAppWindow());
          await openAppMenu(geo);
          for (const key of ['Down', 'Return']) xdotool('key', key);
          const about = await waitFor(() => shownWindow(ABOUT), 10000, 'the About window').catch((e) => {
            e.message += `\nvisible windows: ${JSON.stringify(shownTitles())}`;
            throw e;
          });
          // Drawn before it is taken: a second look at the same window until it has a size.
          const aboutGeo = await waitFor(
            () => {
              const g = windowGeometry(about);
              return g.WIDTH > 100 && g.HEIGHT > 100 ? g : null;
            },
            10000,
            'the About window to be laid out',
          );
          await new Promise((r) => setTimeout(r, 500)); // for the screenshot only; nothing is checked on it
          assert.ok(screenArtifact(`about-${l.name}.png`, aboutGeo));
          xdotool('windowfocus', '--sync', about);
          xdotool('key', 'Escape');
          await waitFor(() => !shownWindow(ABOUT), 10000, 'About to close');
          assert.doesNotMatch(app.log(), /Theme parsing error/);
        } catch (e) {
          e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
          throw e;
        } finally {
          await app.quit();
          home.cleanup();
        }
      },
    );
  }
});
