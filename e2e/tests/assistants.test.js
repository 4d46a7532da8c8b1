// The AI command-line assistants a learner installs (their current releases, pinned in
// e2e/assistants/), in the real window: found through the login shell's PATH, their first screens
// drawn with straight frames, Shift+Enter as a new line in a prompt, and the chat's answer when
// they are not signed in. No network: each one's first screen and its sign-in error are local.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { call, launch, waitFor } from '../lib/app.js';
import {
  ASSISTANTS,
  assistantHome,
  assistantsBin,
  assistantsInstalled,
  frameFaults,
  shownCells,
  waitForScreen,
} from '../lib/assistants.js';
import { saveArtifact, storeSettings, waitForMainShown } from '../lib/page.js';
import { gitProject, press, waitShownTerminalFocused, xdotool } from '../lib/workspace.js';

const MENU = '[data-testid="new-terminal-menu"]';

function requireAssistants() {
  assert.ok(
    assistantsInstalled(),
    `the assistants are not installed in ${assistantsBin}: run scripts/build.sh --with-e2e (npm ci in e2e/assistants)`,
  );
}

// A launch that leaves the project as the last one, then the launch the test uses: its terminal
// area shows the project's first terminal.
async function openOn(home, dir) {
  let app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    await storeSettings(app.driver, [
      ['lastProjectPath', dir],
      ['previewOpen', 'false'],
    ]);
  } finally {
    await app.quit();
  }
  app = await launch(home);
  try {
    await waitForMainShown(app.driver);
    await app.driver.manage().setTimeouts({ script: 60000 });
    await waitFor(
      () => app.driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length >= 1`),
      30000,
      'the first terminal',
    );
  } catch (e) {
    await app.quit();
    throw e;
  }
  return app;
}

const tabCount = (driver) =>
  driver.executeScript(`return document.querySelectorAll('[data-testid="terminal-row"]').length`);

// Opens the assistant's tab from the "New terminal" menu, as a learner does; the menu lists only
// what detection found. Resolves once its tab is the shown one.
async function openAssistantTab(driver, assistant) {
  const before = await tabCount(driver);
  await press(driver, '[data-testid="new-terminal"]', 'the New terminal button');
  await press(
    driver,
    { xpath: `//*[@data-testid="new-terminal-menu"]//button[normalize-space(.)="${assistant.name}"]` },
    `the menu's ${assistant.name}`,
  );
  await waitFor(
    async () => (await driver.findElements({ css: MENU })).length === 0 && (await tabCount(driver)) === before + 1,
    10000,
    `the ${assistant.name} tab`,
  );
  await waitShownTerminalFocused(driver, `the ${assistant.name} tab holding the keyboard`);
}

// Real X keys into the app's window (the emulator holding the keyboard).
function keys(...args) {
  const win = xdotool('search', '--onlyvisible', '--name', '^Moriv$').split('\n')[0];
  xdotool('windowfocus', '--sync', win);
  xdotool(...args);
}

// One question to the chat through the page's bridge: the chunks it streamed for that provider,
// and whether "chat-done" ended the answer (within 45 s).
function askChat(driver, provider, prompt, cwd) {
  return driver.executeAsyncScript(
    `
    const [provider, prompt, cwd, done] = arguments;
    const chunks = [];
    let unlisten = [];
    let timer = null;
    const finish = (r) => { clearTimeout(timer); unlisten.forEach((u) => u()); done({ text: chunks.join(''), ...r }); };
    timer = setTimeout(() => finish({ ended: false }), 45000);
    Promise.all([
      window.__MORIV_IPC__.listen('chat-chunk', (p) => { if (p.provider === provider) chunks.push(p.content); }),
      window.__MORIV_IPC__.listen('chat-done', (p) => { if (p.provider === provider) setTimeout(() => finish({ ended: true }), 0); }),
    ])
      .then((u) => { unlisten = u; return window.__MORIV_IPC__.invoke('chat_send', { provider, prompt, cwd }); })
      .catch((e) => finish({ ended: false, error: String(e) }));`,
    provider,
    prompt,
    cwd,
  );
}

describe('the assistants as a learner installs them', () => {
  test(
    'an app whose PATH lacks them finds all three through ~/.bashrc, and starts them in a tab and in the chat',
    { timeout: 180000 },
    async () => {
      requireAssistants();
      const home = assistantHome();
      const dir = gitProject(home.root, 'found', { 'README.md': 'hello\n' });
      const app = await openOn(home, dir);
      try {
        const { driver } = app;
        const found = await call(driver, 'detect_cli_tools');
        assert.ok(found.ok, `detect_cli_tools: ${JSON.stringify(found)}`);
        for (const a of ASSISTANTS) {
          const tool = found.ok.find((t) => t.bin === a.bin);
          assert.ok(tool?.installed, `${a.bin} found: ${JSON.stringify(found.ok)}`);
          assert.match(tool.version, /\d+\.\d+/, `${a.bin} answered --version`);
        }
        // The menu lists what the page's own detection found; the tab runs the program it found.
        await openAssistantTab(driver, ASSISTANTS[0]);
        await waitForScreen(driver, ASSISTANTS[0].firstScreen, `${ASSISTANTS[0].name}'s first screen`);
        const answer = await askChat(driver, 'claude', 'Hello', dir);
        assert.ok(answer.ended, `the chat's answer ended: ${JSON.stringify(answer)}`);
        assert.match(answer.text, ASSISTANTS[0].notSignedIn, `claude's own message: ${JSON.stringify(answer)}`);
      } catch (e) {
        e.message += `\n--- app log ---\n${app.log().slice(-3000)}`;
        throw e;
      } finally {
        await app.quit();
        home.cleanup();
      }
    },
  );

  describe('on PATH in the session and in ~/.bashrc, in one window', () => {
    let home = null;
    let dir = null;
    let app = null;

    before(async () => {
      requireAssistants();
      home = assistantHome({ appPath: true });
      // A wide emoji in the folder's name: the assistants show it inside their frames, and count
      // it as two cells.
      dir = gitProject(home.root, 'hello-🤖', { 'README.md': 'hello\n' });
      app = await openOn(home, dir);
    });

    after(async () => {
      await app?.quit();
      home?.cleanup();
    });

    const failWithLog = (e) => {
      e.message += `\n--- app log ---\n${app?.log().slice(-3000)}`;
      throw e;
    };

    test('each one draws its first screen with every frame straight, in full colour', { timeout: 180000 }, async () => {
      try {
        const faults = [];
        for (const a of ASSISTANTS) {
          await openAssistantTab(app.driver, a);
          const screen = await waitForScreen(app.driver, a.firstScreen, `${a.name}'s first screen`);
          // What it draws after its first output settles: a box redrawn a cell off shows only then.
          await new Promise((r) => setTimeout(r, 1000));
          const settled =
            (await waitForScreen(app.driver, a.firstScreen, `${a.name}'s first screen, settled`)) ?? screen;
          saveArtifact(`assistant-${a.bin}-first-screen.txt`, settled.text.join('\n'));
          saveArtifact(`assistant-${a.bin}-first-screen.png`, await app.driver.takeScreenshot(), 'base64');
          const found = frameFaults(settled);
          faults.push(...found.faults.map((f) => `${a.name}, ${f}`));
          if (a.fewColours?.test(settled.text.join('\n')))
            faults.push(`${a.name} says the terminal lacks 24-bit colour`);
          console.log(`# ${a.name}: ${found.boxes.length} boxes, ${found.rules.length} rules on its first screen`);
        }
        assert.deepEqual(faults, []);
      } catch (e) {
        failWithLog(e);
      }
    });

    test("Shift+Enter gives Claude Code's prompt a second line", { timeout: 120000 }, async () => {
      try {
        const claude = ASSISTANTS.find((a) => a.bin === 'claude');
        // Offline, its first start ends at the connection check; a learner who has been through
        // it (signed in once, then signed out) meets the folder's trust question, then the prompt.
        const config = path.join(home.root, '.claude.json');
        let state = {};
        try {
          state = JSON.parse(fs.readFileSync(config, 'utf8'));
        } catch {
          /* not started yet */
        }
        fs.writeFileSync(config, JSON.stringify({ ...state, hasCompletedOnboarding: true }));
        await openAssistantTab(app.driver, claude);
        await waitForScreen(app.driver, /Yes, I trust this folder/, "Claude Code's trust question");
        // Yes, then Enter, as a learner answers it. Keys that come while it is still starting
        // are lost, or its question is drawn again from the start: each key waits for the screen
        // to answer it (or a while), and the answer is given again until the prompt shows.
        const screenText = async () => (await shownCells(app.driver))?.text.join('\n') ?? '';
        await waitFor(
          async () => {
            const text = await screenText();
            if (/^❯/m.test(text)) return true;
            if (/❯\sYes, I trust this folder/.test(text)) keys('key', 'Return');
            else if (/❯\sNo, exit/.test(text)) keys('key', 'Down');
            else return false;
            await waitFor(async () => (await screenText()) !== text, 2000, 'an answer to the key').catch(() => {});
            return false;
          },
          30000,
          "Claude Code's prompt after its trust question",
        );
        const promptShown = (s) => s.text.some((row) => /^❯\s?$/.test(row.trimEnd()));
        await waitForScreen(app.driver, /^❯/m, "Claude Code's prompt");
        await waitFor(
          async () => promptShown(await waitForScreen(app.driver, /^❯/m, "Claude Code's prompt")),
          20000,
          'an empty prompt',
        );
        keys('type', '--delay', '30', 'first line');
        await waitForScreen(app.driver, /^❯\sfirst line\s*$/m, 'the first line typed');
        keys('key', 'shift+Return');
        keys('type', '--delay', '30', 'second line');
        const screen = await waitForScreen(
          app.driver,
          /^❯\sfirst line\s*\n\s{2}second line\s*$/m,
          'the prompt holding two lines',
          20000,
        );
        saveArtifact('assistant-claude-two-lines.png', await app.driver.takeScreenshot(), 'base64');
        assert.deepEqual(frameFaults(screen).faults, []);
      } catch (e) {
        failWithLog(e);
      }
    });

    test(
      "the chat shows each one's own message when it is not signed in, and the answer ends",
      { timeout: 180000 },
      async () => {
        try {
          const faults = [];
          for (const a of ASSISTANTS) {
            // A prompt that looks like an option is still the prompt.
            for (const prompt of ['What is a variable?', '--help']) {
              const answer = await askChat(app.driver, a.bin, prompt, dir);
              const shown = `${a.bin}, ${JSON.stringify(prompt)}: ${JSON.stringify({ ...answer, text: answer.text.slice(0, 300) })}`;
              if (answer.error !== undefined || !answer.ended) faults.push(`no answer that ended: ${shown}`);
              else if (!a.notSignedIn.test(answer.text)) faults.push(`not its not-signed-in message: ${shown}`);
            }
          }
          assert.deepEqual(faults, []);
        } catch (e) {
          failWithLog(e);
        }
      },
    );
  });
});
