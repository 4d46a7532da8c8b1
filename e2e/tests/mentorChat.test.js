// The mentor chat in the real app built against the loopback fakes: a question typed with real keys
// streams its answer in parts, the exchange is back after a restart, a long cache shows its newest
// 200 messages, and hostile, huge or broken answers run nothing and leave the panel usable.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { call, fakesBinary, launch, makeHome, waitFor } from '../lib/app.js';
import { startKeyring } from '../lib/keyring.js';
import { pageState, saveArtifact, storeSettings, waitForMainShown, waitForSplashGone } from '../lib/page.js';
import { gitProject, press } from '../lib/workspace.js';
import { FAKES_BUILD, startHostedService, startMakerApi, textStream } from '../fakes/index.js';

const USER = { email: 'learner@example.test', password: 'correct horse', full_name: 'Ada Learner' };
const PANEL = '[data-testid="mentor-panel"]';

// What the panel shows; long texts come back as their length and ends only.
function chatView(driver) {
  return driver.executeScript(`
    const panel = document.querySelector('${PANEL}');
    if (!panel) return null;
    const clip = (s) => (s.length > 4000 ? s.slice(0, 200) + '…' + s.slice(-200) : s);
    return {
      messages: [...panel.querySelectorAll('[data-testid="chat-message"]')].map((m) => {
        const body = m.dataset.role === 'user' ? m.textContent : (m.querySelector('[data-testid="markdown"]')?.textContent ?? '');
        return { role: m.dataset.role, streaming: m.dataset.streaming === 'true', length: body.length, text: clip(body) };
      }),
      streaming: !!panel.querySelector('[data-testid="chat-stop"]'),
      status: panel.querySelector('[data-testid="chat-status"]')?.textContent ?? null,
      error: panel.querySelector('[data-testid="chat-error"]')?.textContent ?? null,
      inputDisabled: panel.querySelector('[data-testid="chat-input"]')?.disabled ?? null,
      empty: panel.textContent.includes('Start a conversation with Mentor'),
      toasts: [...document.querySelectorAll('[data-sonner-toast]')].map((e) => e.textContent.trim()),
    };`);
}

async function until(driver, check, what, deadlineMs = 30000) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await chatView(driver);
        return last && check(last) ? last : null;
      },
      deadlineMs,
      what,
    );
  } catch (e) {
    e.message += `\nlast panel: ${JSON.stringify(last).slice(0, 3000)}`;
    throw e;
  }
}

const idle = (v) => !v.streaming && v.inputDisabled === false && v.status === null;

// Both fakes on the build's ports, a keyring, a home with a git project; the first start signs in
// through the gate with real keys and leaves the project to open on the next one.
async function signedIn(t) {
  const hosted = await startHostedService({ port: FAKES_BUILD.hostedServicePort, users: [USER] });
  t.after(() => hosted.close());
  const maker = await startMakerApi({ port: FAKES_BUILD.makerApiPort });
  t.after(() => maker.close());
  const home = makeHome();
  t.after(() => home.cleanup());
  const keyring = await startKeyring(home);
  t.after(() => keyring.stop());
  const dir = gitProject(home.root, 'mentor', { 'main.py': 'print("hi")\n' });
  await withFakesApp(home, async (driver) => {
    await waitFor(() => present(driver, '[data-testid="auth-screen"]'), 20000, 'the sign-in gate');
    await press(driver, '[data-testid="auth-screen"] input[type="email"]', 'the email field');
    await driver.actions().sendKeys(USER.email).perform();
    await press(driver, '[data-testid="auth-screen"] input[type="password"]', 'the password field');
    await driver.actions().sendKeys(USER.password, Key.ENTER).perform();
    await waitFor(() => present(driver, '[data-testid="workspace-area"]'), 20000, 'the workspace after sign-in');
    await storeSettings(driver, [
      ['lastProjectPath', dir],
      ['previewOpen', 'false'],
    ]);
  });
  return { hosted, maker, home, dir };
}

const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0])`, selector);

async function withFakesApp(home, fn) {
  const app = await launch(home, {}, [], fakesBinary);
  try {
    await waitForMainShown(app.driver, 60000);
    return await fn(app.driver, app);
  } catch (e) {
    e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
    throw e;
  } finally {
    await app.quit();
  }
}

// The project open, the splash gone and the mentor column shown (it stays open across starts).
async function openMentor(driver) {
  await waitFor(
    () => driver.executeScript(`return document.querySelectorAll('[data-testid="file-entry"]').length >= 1`),
    30000,
    'the project',
  );
  await waitForSplashGone(driver, 20000, 'the splash to go');
  // A panel restored open may still be loading its view: the button's state says whether it is open.
  const open = await driver.executeScript(
    `return document.querySelector('button[aria-label="Mentor"]')?.getAttribute('aria-pressed') === 'true'`,
  );
  if (!open) await press(driver, 'button[aria-label="Mentor"]', 'the mentor button');
  await waitFor(() => present(driver, PANEL), 10000, 'the mentor panel');
}

async function toggleMentor(driver) {
  await press(driver, 'button[aria-label="Mentor"]', 'the mentor button');
  await waitFor(
    () => driver.executeScript(`return !document.querySelector('${PANEL}')`),
    10000,
    'the mentor panel closed',
  );
  await press(driver, 'button[aria-label="Mentor"]', 'the mentor button again');
  await waitFor(() => present(driver, PANEL), 10000, 'the mentor panel again');
}

// Types the question with real keys and sends it with Ctrl+Enter, once the box has the focus.
async function ask(driver, question) {
  await until(driver, idle, 'the input to take a question');
  await press(driver, `${PANEL} [data-testid="chat-input"]`, 'the chat input');
  await waitFor(
    () => driver.executeScript(`return document.activeElement?.dataset.testid === 'chat-input'`),
    10000,
    'the focus in the chat input',
  );
  await driver.actions().sendKeys(question).perform();
  await waitFor(
    () => driver.executeScript(`return document.activeElement?.value === arguments[0]`, question),
    10000,
    'the typed question',
  );
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
}

describe('mentor chat against the fakes', () => {
  test(
    'a streamed answer, the exchange after a restart, the newest 200 of 300 cached',
    { timeout: 300000 },
    async (t) => {
      const { hosted, maker, home, dir } = await signedIn(t);
      const answer = 'Use a for loop: it repeats the block once for every item of the list, in order.';
      const pieces = answer.match(/.{1,9}/g);

      await withFakesApp(home, async (driver) => {
        await openMentor(driver);
        await until(driver, (v) => v.empty && v.messages.length === 0, 'the empty panel');
        saveArtifact('mentor-empty.png', await driver.takeScreenshot(), 'base64');

        // Slow pieces, so the page shows the answer growing; the page records every text it shows.
        maker.script('chat', {
          sse: [...pieces.map((p) => `data: ${JSON.stringify({ text: p })}\n\n`), 'data: {"done":true}\n\n'],
          chunkDelayMs: 250,
        });
        await driver.executeScript(`
        window.__shown = [];
        const panel = document.querySelector('${PANEL}');
        new MutationObserver(() => {
          const m = panel.querySelector('[data-testid="chat-message"][data-streaming="true"] [data-testid="markdown"]');
          const text = m?.textContent ?? '';
          if (text && window.__shown[window.__shown.length - 1] !== text) window.__shown.push(text);
        }).observe(panel, { childList: true, subtree: true, characterData: true });`);
        await ask(driver, 'How do I repeat code?');
        const during = await until(
          driver,
          (v) => v.streaming && v.messages.some((m) => m.streaming),
          'the answer streaming',
        );
        assert.equal(during.status, 'Thinking…');
        assert.equal(during.inputDisabled, true);
        saveArtifact('mentor-streaming.png', await driver.takeScreenshot(), 'base64');
        const done = await until(driver, (v) => idle(v) && v.messages.length === 2, 'the answer to end');
        assert.deepEqual(
          done.messages.map((m) => [m.role, m.text, m.streaming]),
          [
            ['user', 'How do I repeat code?', false],
            ['assistant', answer, false],
          ],
        );
        assert.equal(done.error, null);
        const shown = await driver.executeScript('return window.__shown');
        assert.ok(shown.length >= 3, `the answer grew in parts: ${JSON.stringify(shown)}`);
        for (const [i, text] of shown.entries()) {
          assert.ok(answer.startsWith(text), `part ${i} is a prefix of the answer: ${JSON.stringify(text)}`);
          if (i > 0) assert.ok(text.length > shown[i - 1].length, `part ${i} is longer than the one before`);
        }
        assert.ok(shown[0].length < answer.length);
        saveArtifact('mentor-answered.png', await driver.takeScreenshot(), 'base64');

        // One request, with the signed-in learner's token and the question as typed.
        const [request] = maker.requestsOf('chat');
        assert.equal(maker.requestsOf('chat').length, 1);
        assert.deepEqual(JSON.parse(request.body), {
          message: 'How do I repeat code?',
          moduleSlug: '__global__',
          lessonSlug: '__global__',
        });
        const bearer = String(request.headers.authorization).replace(/^Bearer /, '');
        assert.ok(hosted.acceptsAccessToken(bearer), 'the bearer is a session the hosted service issued');
      });

      await withFakesApp(home, async (driver) => {
        await openMentor(driver);
        const v = await until(driver, (s) => s.messages.length === 2, 'the exchange from the cache');
        assert.deepEqual(
          v.messages.map((m) => [m.role, m.text]),
          [
            ['user', 'How do I repeat code?'],
            ['assistant', answer],
          ],
        );

        // Cleared through the panel: the notice comes once the cache is empty.
        await press(driver, `${PANEL} [data-testid="chat-clear"]`, 'the clear button');
        const cleared = await until(
          driver,
          (s) => s.messages.length === 0 && s.toasts.some((x) => x.includes('Chat history cleared')),
          'the cleared panel',
        );
        assert.equal(cleared.empty, true);

        // 300 messages through the back end's own cache command, then the panel opened again.
        const projects = await call(driver, 'db_list_projects');
        const project = projects.ok.find((p) => p.path === dir);
        assert.ok(project, JSON.stringify(projects));
        const saved = await driver.executeAsyncScript(
          `
        const done = arguments[arguments.length - 1];
        (async () => {
          for (let i = 0; i < 300; i++) {
            await window.__MORIV_IPC__.invoke('db_save_chat_message', { message: {
              id: 'seed-' + i, project_id: arguments[0], role: i % 2 ? 'assistant' : 'user',
              content: 'cached message ' + i, provider: 'mentor' } });
          }
          return 300;
        })().then(done, (e) => done(String(e)));`,
          project.id,
        );
        assert.equal(saved, 300);
        await toggleMentor(driver);
        const many = await until(driver, (s) => s.messages.length > 0, 'the cached messages');
        assert.equal(many.messages.length, 200);
        assert.deepEqual(
          many.messages.map((m) => m.text),
          Array.from({ length: 200 }, (_, i) => `cached message ${i + 100}`),
        );
        assert.deepEqual([...new Set(many.messages.map((m) => m.role))].sort(), ['assistant', 'user']);
        // The newest is scrolled into view.
        const atBottom = await driver.executeScript(`
        const s = document.querySelector('${PANEL} [data-testid="chat-scroll"]');
        return s.scrollHeight - s.scrollTop - s.clientHeight < 2;`);
        assert.equal(atBottom, true);
        saveArtifact('mentor-cached-200.png', await driver.takeScreenshot(), 'base64');
      });
    },
  );

  test(
    'hostile markdown runs nothing, a 5 MB answer and broken streams leave the panel usable',
    { timeout: 300000 },
    async (t) => {
      const { maker, home } = await signedIn(t);
      const origin = maker.url;
      const hostile = [
        'Careful <script>window.__mentorRan = "script"</script> here.',
        '',
        '[run me](javascript:window.__mentorRan="link") and [shout](JAVASCRIPT:alert(1)) and [page](data:text/html,<script>alert(1)</script>)',
        '',
        `<img src="${origin}/pixel.png" onerror="window.__mentorRan = 'img'"> ![remote](${origin}/remote.png)`,
        '',
        '<iframe src="javascript:parent.__mentorRan=1"></iframe> [docs](https://example.test/loops)',
        '',
        '```html',
        '<script>window.__mentorRan = "code"</script>',
        '```',
      ].join('\n');
      const huge =
        '## Big answer\n\n' + `Line of a very long answer with **bold** and \`code\` ${'x'.repeat(40)}\n`.repeat(60000);
      assert.ok(huge.length > 5_000_000);

      await withFakesApp(home, async (driver) => {
        await openMentor(driver);
        const pageUrl = await driver.executeScript('return location.href');

        // 1. Script, script links, raw HTML and remote images in the markdown: shown as text, never run or loaded.
        maker.script('chat', { sse: textStream(hostile, { piece: 7, perWrite: 4 }) });
        await ask(driver, 'Show me something dangerous');
        await until(driver, (v) => idle(v) && v.messages.length === 2, 'the hostile answer');
        const looks = await driver.executeScript(`
        const m = [...document.querySelectorAll('${PANEL} [data-testid="chat-message"]')].pop();
        return {
          text: m.textContent,
          elements: [...m.querySelectorAll('script, img, iframe, object, embed, style, svg image')].length,
          links: [...m.querySelectorAll('a')].map((a) => a.getAttribute('href')),
          dead: [...m.querySelectorAll('[data-testid="dead-link"]')].map((d) => d.textContent),
          onAttrs: [...m.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
          code: m.querySelector('[data-testid="code-block"]')?.textContent ?? null,
        };`);
        assert.equal(looks.elements, 0);
        assert.deepEqual(looks.onAttrs, []);
        assert.deepEqual(looks.links, ['https://example.test/loops']);
        // The data: target holds a ")" early and stays text; the other two are links without a target.
        assert.deepEqual(looks.dead, ['run me', 'shout']);
        assert.ok(looks.text.includes('[page](data:text/html,<script>alert(1)</script>)'), looks.text);
        assert.ok(looks.text.includes('<script>window.__mentorRan = "script"</script>'), looks.text);
        assert.ok(looks.text.includes(`<img src="${origin}/pixel.png"`), looks.text);
        assert.match(looks.code, /<script>window.__mentorRan = "code"<\/script>/);
        saveArtifact('mentor-hostile.png', await driver.takeScreenshot(), 'base64');
        // A click on a refused link goes nowhere: the same page, the same conversation.
        await press(driver, `${PANEL} [data-testid="dead-link"]`, 'the refused link');
        assert.equal(await driver.executeScript('return location.href'), pageUrl);
        assert.equal((await chatView(driver)).messages.length, 2);

        // 2. A 5 MB answer in 4 KiB events: shown whole as plain text; the panel takes the next question.
        maker.script('chat', { sse: textStream(huge, { piece: 4096, perWrite: 16 }), chunkDelayMs: 2 });
        await ask(driver, 'Tell me everything');
        const big = await until(driver, (v) => idle(v) && v.messages.length === 4, 'the 5 MB answer', 120000);
        assert.equal(big.messages[3].length, huge.length);
        assert.equal(big.error, null);
        assert.equal(
          await driver.executeScript(
            `return [...document.querySelectorAll('${PANEL} [data-testid="markdown"]')].pop().dataset.plain`,
          ),
          'true',
        );
        saveArtifact('mentor-5mb.png', await driver.takeScreenshot(), 'base64');

        // 3. A stream that ends without its final event: the text so far is the answer.
        maker.script('chat', { sse: textStream('Half of an answer', { piece: 5, final: false }) });
        await ask(driver, 'Then stop early');
        const half = await until(driver, (v) => idle(v) && v.messages.length === 6, 'the unfinished answer');
        assert.deepEqual(
          half.messages.slice(4).map((m) => [m.role, m.text]),
          [
            ['user', 'Then stop early'],
            ['assistant', 'Half of an answer'],
          ],
        );
        assert.equal(half.error, null);

        // 4. A stream that goes silent with the connection open: Stop keeps what came and frees the input.
        maker.script('chat', { sse: textStream('Silent after this', { piece: 6, final: false }), keepOpen: true });
        await ask(driver, 'And now hang');
        await until(
          driver,
          (v) => v.streaming && v.messages.some((m) => m.streaming && m.text === 'Silent after this'),
          'the stalled stream',
        );
        saveArtifact('mentor-stalled.png', await driver.takeScreenshot(), 'base64');
        await press(driver, `${PANEL} [data-testid="chat-stop"]`, 'the stop button');
        const stopped = await until(driver, (v) => idle(v) && v.messages.length === 8, 'the stopped answer');
        assert.deepEqual(
          stopped.messages.slice(6).map((m) => [m.role, m.text]),
          [
            ['user', 'And now hang'],
            ['assistant', 'Silent after this'],
          ],
        );

        // Still usable: an ordinary question gets its ordinary answer.
        await ask(driver, 'Still there?');
        const last = await until(driver, (v) => idle(v) && v.messages.length === 10, 'the last answer');
        assert.equal(last.messages[9].text, 'Hello, world');
        assert.equal(last.error, null);
        saveArtifact('mentor-after-bad-input.png', await driver.takeScreenshot(), 'base64');

        // Nothing of the hostile answer ran or fetched anything, and the page never fell over.
        assert.equal(await driver.executeScript('return window.__mentorRan ?? null'), null);
        assert.deepEqual(
          maker.requests.filter((r) => /pixel|remote/.test(r.path)),
          [],
        );
        assert.deepEqual(maker.requestsOf('chat').length, 5);
        const page = await pageState(driver);
        assert.equal(page.crashed, false);
        assert.equal(page.workspace, true);
      });
    },
  );
});
