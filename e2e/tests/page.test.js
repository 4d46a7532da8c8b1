import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { call, launch, makeHome, waitFor } from '../lib/app.js';
import { SETTINGS_KEYS, pageState, saveArtifact, storeSettings, waitForMainShown } from '../lib/page.js';

// Runs `body` against one started app on `home`, quitting it whatever happens.
async function withApp(home, body) {
  const app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    return await body(app);
  } finally {
    await app.quit();
  }
}

// Reads the settings dialog's font-size buttons as { size: pressed }.
async function fontSizeButtons(driver) {
  return waitFor(
    () =>
      driver.executeScript(`
    const dialog = document.querySelector('[role="dialog"]');
    if (!dialog) return null;
    const out = {};
    for (const b of dialog.querySelectorAll('button[aria-pressed]')) {
      if (/^1[1-6]$/.test(b.textContent.trim())) out[b.textContent.trim()] = b.getAttribute('aria-pressed') === 'true';
    }
    return Object.keys(out).length === 6 ? out : null;`),
    10000,
    'the settings dialog',
  );
}

describe('the page across restarts of the real app', () => {
  test(
    'a stored Russian locale gives a Russian interface, and a font size chosen in the dialog survives a restart',
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      try {
        await withApp(home, async ({ driver }) => {
          assert.equal((await pageState(driver)).settingsLabel, 'Settings');
          await storeSettings(driver, [['locale', '"ru"']]);
        });

        await withApp(home, async ({ driver }) => {
          const state = await pageState(driver);
          assert.equal(state.settingsLabel, 'Настройки');
          assert.equal(state.crashed, false);
          saveArtifact('main-window.png', await driver.takeScreenshot(), 'base64');

          // A real click on the title bar's button, then on "14" in the dialog.
          await driver.findElement(By.css('header button[aria-label="Настройки"]')).click();
          const before = await fontSizeButtons(driver);
          assert.equal(before['13'], true, 'the default size is selected');
          const dialogText = await driver.executeScript(`return document.querySelector('[role="dialog"]').textContent`);
          assert.ok(dialogText.includes('Размер шрифта'), dialogText);
          assert.ok(dialogText.includes('Настройки терминала и интерфейса'), dialogText);
          saveArtifact('settings-dialog-ru.png', await driver.takeScreenshot(), 'base64');
          const fourteen = await driver.findElements(By.xpath('//*[@role="dialog"]//button[normalize-space(.)="14"]'));
          assert.equal(fourteen.length, 1);
          await fourteen[0].click();
          // The write-through is not awaited by the page: wait until the row is there.
          await waitFor(
            async () => (await call(driver, 'db_get_setting', { key: 'fontSize' })).ok === '14',
            10000,
            'fontSize to be stored',
          );
        });

        await withApp(home, async ({ driver }) => {
          assert.equal((await pageState(driver)).settingsLabel, 'Настройки');
          // The menu's route to the dialog this time.
          assert.deepEqual(await call(driver, 'plugin:event|emit', { event: 'menu://settings', payload: null }), {
            ok: null,
          });
          const after = await fontSizeButtons(driver);
          assert.deepEqual(after, { 11: false, 12: false, 13: false, 14: true, 15: false, 16: false });
        });
      } finally {
        home.cleanup();
      }
    },
  );
});

const MB = 1024 * 1024;
const quotedHuge = `"${'ж'.repeat(MB / 2 - 1)}"`;

// Each variant stores one text under every known key; the texts a key's reader expects least.
const BAD_VARIANTS = [
  ['empty', () => ''],
  ['not JSON', () => '{"unterminated: [1, 2'],
  ['1 MB of text', () => 'x'.repeat(MB)],
  ['1 MB of digits', () => '9'.repeat(MB)],
  ['1 MB JSON string', () => quotedHuge],
  [
    'wrong type',
    (key) =>
      /Size|Ratio|Width/.test(key)
        ? '"fourteen"'
        : /^(shell|fontFamily|locale|last|supabase)/.test(key)
          ? '{"path":[1,2,3]}'
          : '42',
  ],
  [
    'odd JSON values',
    (key) =>
      ({ fontSize: '-1e400', tabSize: 'NaN', splitRatio: '-0', mentorWidth: 'Infinity', locale: '"de"' })[key] ??
      'null',
  ],
];

describe('settings rows with any text never break start-up', () => {
  test('every known key holding each kind of bad text', { timeout: 240000 }, async () => {
    const home = makeHome();
    try {
      // Each run checks the rows the previous run stored, then stores the next variant's.
      let stored = null;
      for (let i = 0; i <= BAD_VARIANTS.length; i += 1) {
        const next = BAD_VARIANTS[i];
        await withApp(home, async ({ driver }) => {
          if (stored) {
            const [name, value] = stored;
            const state = await pageState(driver);
            assert.equal(state.crashed, false, `${name}: crash screen shown`);
            assert.equal(state.header && state.workspace, true, `${name}: workspace frame missing`);
            assert.equal(typeof (await call(driver, 'get_os_locale')).ok, 'string', `${name}: bridge answers`);
            // The dialog renders whatever the settings became.
            await call(driver, 'plugin:event|emit', { event: 'menu://settings', payload: null });
            await fontSizeButtons(driver);
            assert.equal((await pageState(driver)).crashed, false, `${name}: crash screen after the dialog`);
            // The rows really were what this run started with.
            const back = await call(driver, 'db_get_setting', { key: 'mentorWidth' });
            assert.equal(back.ok?.length, value('mentorWidth').length, `${name}: stored row`);
          }
          if (next) {
            const [, value] = next;
            await storeSettings(
              driver,
              SETTINGS_KEYS.map((key) => [key, value(key)]),
            );
          }
        });
        stored = next;
      }
    } finally {
      home.cleanup();
    }
  });
});
