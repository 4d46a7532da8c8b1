// Typing fast into a dialog's field and clicking the next one at once, with the real keyboard and
// pointer of the window: every text lands in the field it was typed into.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from '../lib/app.js';
import { storeSettings } from '../lib/page.js';
import { clickOnScreen, openSidePanel, press, screenPoint, withApp, xdotool } from '../lib/workspace.js';

const field = (label) =>
  By.xpath(`//*[@data-testid="ssh-connection-dialog"]//input[@id=//label[normalize-space(.)="${label}"]/@for]`);

const values = (driver) =>
  driver.executeScript(`
    const d = document.querySelector('[data-testid="ssh-connection-dialog"]');
    return d ? Object.fromEntries(Array.from(d.querySelectorAll('input')).map((i) => [i.id, i.value])) : null;`);

describe('the SSH connection dialog under fast typing', () => {
  test('text typed just before a click on the next field stays in its own field', { timeout: 420000 }, async () => {
    const home = makeHome();
    const project = path.join(home.root, 'projects', 'typing');
    fs.mkdirSync(project, { recursive: true });
    fs.writeFileSync(path.join(project, 'README.md'), '# typing\n');
    try {
      await withApp(home, ({ driver }) => storeSettings(driver, [['lastProjectPath', project]]));
      await withApp(home, async ({ driver }) => {
        await openSidePanel(driver, 'Remote');
        await press(
          driver,
          By.xpath(
            '//*[@data-testid="ssh-connection-list"]//button[normalize-space(.)="New SSH Connection" or @aria-label="New SSH Connection"]',
          ),
          'New SSH Connection',
        );
        // The defaults of port and user go, so each field ends as exactly what was typed into it.
        for (const label of ['Port', 'Username']) {
          const input = await driver.findElement(field(label));
          await input.click();
          await input.sendKeys(Key.CONTROL, 'a');
          await input.sendKeys(Key.BACK_SPACE);
        }
        const order = [
          ['Connection name', 'ssh-name', 'alpha-box'],
          ['Host', 'ssh-host', '10.20.30.40'],
          ['Port', 'ssh-port', '2222'],
          ['Username', 'ssh-user', 'deploy'],
        ];
        // Where each field is on the screen, once the dialog stands still.
        const points = [];
        for (const [label] of order) {
          points.push(
            await waitFor(async () => screenPoint(driver, await driver.findElement(field(label))), 20000, label),
          );
        }
        await clickOnScreen(driver, field(order[0][0]), 'the name field');
        await waitFor(
          () => driver.executeScript('return document.activeElement?.id === "ssh-name"'),
          10000,
          'the name field focused',
        );
        // One burst: type, click the next field at once, type there, and so on. Nothing waits for
        // the page in between; xdotool returns once the X server has the events.
        order.forEach(([, , text], i) => {
          if (i > 0) xdotool('mousemove', String(points[i].x), String(points[i].y), 'click', '1');
          xdotool('type', '--delay', '15', text);
        });

        const want = Object.fromEntries(order.map(([, id, text]) => [id, text]));
        const typed = order.reduce((n, [, , text]) => n + text.length, 0);
        // Every key has arrived once the fields hold as many characters as were typed; a key that
        // went elsewhere shows as the fields' text when the wait gives up.
        let got = null;
        const shown = () => Object.fromEntries(order.map(([, id]) => [id, got?.[id]]));
        await waitFor(
          async () => {
            got = await values(driver);
            return order.reduce((sum, [, id]) => sum + (got?.[id]?.length ?? 0), 0) >= typed;
          },
          60000,
          'every key typed to arrive',
        ).catch(() => assert.deepEqual(shown(), want));
        assert.deepEqual(shown(), want);
      });
    } finally {
      home.cleanup();
    }
  });
});
