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
        // Each burst: click a field, edit it, click the next at once, and so on. Nothing waits for
        // the page in between; xdotool returns once the X server has the events. The fields'
        // text must end as `want` once `typed` characters stand in them; a key that went
        // elsewhere shows as the fields' text when the wait gives up.
        const burst = async (texts, clear) => {
          await clickOnScreen(driver, field(order[0][0]), 'the name field');
          await waitFor(
            () => driver.executeScript('return document.activeElement?.id === "ssh-name"'),
            10000,
            'the name field focused',
          );
          texts.forEach((text, i) => {
            if (i > 0) xdotool('mousemove', String(points[i].x), String(points[i].y), 'click', '1');
            if (clear) xdotool('key', '--delay', '15', 'ctrl+a', 'BackSpace');
            xdotool('type', '--delay', '15', text);
          });
          const want = Object.fromEntries(order.map(([, id], i) => [id, texts[i]]));
          const typed = texts.reduce((n, text) => n + text.length, 0);
          let got = null;
          const shown = () => Object.fromEntries(order.map(([, id]) => [id, got?.[id]]));
          await waitFor(
            async () => {
              got = await values(driver);
              return (
                order.reduce((sum, [, id]) => sum + (got?.[id]?.length ?? 0), 0) === typed &&
                JSON.stringify(shown()) === JSON.stringify(want)
              );
            },
            60000,
            'every key typed to arrive',
          ).catch(() => assert.deepEqual(shown(), want));
          assert.deepEqual(shown(), want);
        };
        await burst(
          order.map(([, , text]) => text),
          false,
        );
        // A learner replaces a field's text with Ctrl+A and Backspace before typing: those keys
        // stay with their field too, the number field's included.
        await burst(['beta-box', '10.9.8.7', '2299', 'admin'], true);

        // The mentor's question typed and a side panel's button clicked at once: the question
        // stays whole in its box instead of its end going to the button.
        xdotool('key', 'Escape');
        await waitFor(async () => (await values(driver)) === null, 10000, 'the dialog to close');
        await press(driver, 'button[aria-label="Mentor"]', 'the mentor button');
        const ask = By.css('[data-testid="chat-input"]');
        await clickOnScreen(driver, ask, 'the mentor input');
        await waitFor(
          () => driver.executeScript('return document.activeElement?.dataset.testid === "chat-input"'),
          10000,
          'the mentor input focused',
        );
        const git = await waitFor(
          async () =>
            screenPoint(
              driver,
              await driver.findElement(By.css('[data-testid="activity-button"][aria-label="Source Control"]')),
            ),
          20000,
          'the Source Control button',
        );
        const question = 'how do I center a div?';
        xdotool('type', '--delay', '15', question);
        xdotool('mousemove', String(git.x), String(git.y), 'click', '1');
        let asked = null;
        await waitFor(
          async () => {
            asked = await driver.executeScript(
              'return document.querySelector(\'[data-testid="chat-input"]\')?.value ?? null',
            );
            return asked === question;
          },
          60000,
          'the whole question in its box',
        ).catch(() => assert.equal(asked, question));
      });
    } finally {
      home.cleanup();
    }
  });
});
