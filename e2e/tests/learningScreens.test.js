// The learning screens in the real app built against the loopback fakes: a signed-in learner plays
// a lesson with a local WebM video to its next lesson, comments on and likes a feed card with real
// input, switches leaderboard periods faster than the answers come, and opens projects and progress.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { fakesBinary, launch, makeHome, waitFor } from '../lib/app.js';
import { startKeyring } from '../lib/keyring.js';
import { saveArtifact, waitForMainShown } from '../lib/page.js';
import { press } from '../lib/workspace.js';
import { FAKES_BUILD, startFeedbackService, startHostedService, startMakerApi } from '../fakes/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
// Three seconds of a 160x90 VP8 test pattern at 10 frames a second, in WebM.
const VIDEO = fs.readFileSync(path.resolve(here, '../fixtures/lesson.webm'));
// A 1x1 PNG for the video's poster.
const POSTER = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

const USER_ID = '5d1f6a4e-0c1b-4b8e-9a44-2f1e0d9c7b11';
const EMAIL = 'learner@example.test';
const PASSWORD = 'correct horse';

const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0])`, selector);
const texts = (driver, selector) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`,
    selector,
  );
const shot = async (driver, name) => saveArtifact(name, await driver.takeScreenshot(), 'base64');

// Local calendar dates, as the dashboard counts them.
const localDay = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

async function openMode(driver, mode, testId) {
  await press(driver, `[data-mode="${mode}"]`, `the ${mode} mode`);
  await waitFor(() => present(driver, `[data-testid="${testId}"]`), 20000, `the ${mode} screen`);
}

// Runs `act`, then resolves once a fetch whose address holds `part` has had its whole answer and
// the page has run its reactions to it (two frames and a task later). The page's list of finished
// fetches is emptied first, so only answers to this step count.
async function answered(driver, part, what, act) {
  await driver.executeScript(`performance.clearResourceTimings()`);
  await act();
  await waitFor(
    () =>
      driver.executeScript(
        `return performance.getEntriesByType('resource').some((e) => e.name.includes(arguments[0]) && e.responseEnd > 0)`,
        part,
      ),
    30000,
    what,
  );
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));`,
  );
}

// A button of the lesson conversation by its label; the latest one when several carry it.
async function pressAction(driver, label) {
  await waitFor(
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll('[data-testid="lesson-chat"] button')].filter((x) => x.textContent.trim() === arguments[0]).pop();
         if (!b || b.disabled) return false;
         b.setAttribute('data-e2e-target', String(Date.now()));
         document.querySelectorAll('[data-e2e-target]').forEach((x) => x !== b && x.removeAttribute('data-e2e-target'));
         return true;`,
        label,
      ),
    20000,
    `the button ${label}`,
  );
  await press(driver, '[data-e2e-target]', `the button ${label}`);
}

describe('learning screens against the fakes', () => {
  test(
    'lesson with video to the next lesson, feed comment and like, leaderboard periods, progress',
    { timeout: 300000 },
    async (t) => {
      const now = new Date();
      const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
      const hosted = await startHostedService({
        port: FAKES_BUILD.hostedServicePort,
        users: [{ id: USER_ID, email: EMAIL, password: PASSWORD, full_name: 'Ada Learner' }],
        tables: {
          profiles: [{ id: USER_ID, xp: 1250, full_name: 'Ada Learner' }],
          user_streaks: [
            { user_id: USER_ID, current_streak: 22, longest_streak: 25, last_activity_date: localDay(now) },
          ],
          lesson_progress: [
            // Stored as UTC instants; the week row counts them on the learner's local days.
            { user_id: USER_ID, module_slug: 'm1', lesson_slug: 'l1', completed_at: yesterday.toISOString() },
            { user_id: USER_ID, module_slug: 'm1', lesson_slug: 'l2', completed_at: new Date().toISOString() },
            { user_id: USER_ID, module_slug: 'm1', lesson_slug: 'l3', completed_at: null },
          ],
          user_badges: [{ user_id: USER_ID, badge_slug: 'first-lesson', awarded_at: yesterday.toISOString() }],
          artifact_submissions: [{ user_id: USER_ID, status: 'reviewed' }],
          flashcards: [],
          study_sessions: [],
          subscriptions: [],
          certificates: [],
          student_projects: [
            {
              id: '../p1',
              user_id: USER_ID,
              name: '<img src=x onerror=alert(1)>Weather bot',
              tagline: 'Tells the weather',
              description: 'A bot',
              project_type: null,
              created_at: yesterday.toISOString(),
            },
          ],
          project_roadmap_progress: [
            {
              project_id: '../p1',
              template_slug: 'web',
              item_id: 'setup.repo.init',
              checked_at: yesterday.toISOString(),
            },
            { project_id: '../p1', template_slug: 'web', item_id: 'deploy', checked_at: yesterday.toISOString() },
            { project_id: 'other', template_slug: 'web', item_id: 'deploy', checked_at: yesterday.toISOString() },
          ],
        },
      });
      const maker = await startMakerApi({ port: FAKES_BUILD.makerApiPort });
      const feedback = await startFeedbackService({ port: FAKES_BUILD.feedbackPort });
      const home = makeHome();
      const keyring = await startKeyring(home);
      let app;
      try {
        app = await launch(home, {}, [], fakesBinary);
        const { driver } = app;
        await waitForMainShown(driver, 60000);

        // ---- sign in with real keys
        await waitFor(() => present(driver, '[data-testid="auth-screen"]'), 20000, 'the sign-in gate');
        await press(driver, '[data-testid="auth-screen"] input[type="email"]', 'the email field');
        await driver.actions().sendKeys(EMAIL).perform();
        await press(driver, '[data-testid="auth-screen"] input[type="password"]', 'the password field');
        await driver.actions().sendKeys(PASSWORD, Key.ENTER).perform();
        await waitFor(() => present(driver, '[data-testid="workspace-area"]'), 30000, 'the workspace after sign-in');

        // ---- lesson player
        maker.serveMedia('/media/lesson-1.webm', VIDEO, 'video/webm');
        maker.serveMedia('/media/lesson-1.png', POSTER, 'image/png');
        const videoUrl = `${FAKES_BUILD.makerApiOrigin}/media/lesson-1.webm`;
        const videoThumbnail = `${FAKES_BUILD.makerApiOrigin}/media/lesson-1.png`;
        const lessonOne = {
          title: 'Variables',
          number: '1.2',
          slug: 'vars&lessonSlug=../x',
          moduleSlug: 'basics/../admin',
          goal: 'Learn to name things',
          videoUrl,
          videoThumbnail,
          explanation: [
            { type: 'text', value: 'not shown' },
            {
              type: 'term',
              value: { term: 'Variable', definition: 'A named box for a value', etymology: 'from Latin variabilis' },
            },
          ],
          quiz: [
            {
              question: 'Which one stores a value?',
              options: ['A loop', 'A variable'],
              correctIndex: 1,
              explanation: 'A variable holds it.',
            },
          ],
          artifacts: [],
        };
        const lessonTwo = {
          title: 'Loops',
          number: '1.3',
          slug: 'loops',
          moduleSlug: 'basics',
          explanation: [],
          quiz: [],
        };
        maker.script('nextLesson', {
          json: {
            next: { moduleSlug: lessonOne.moduleSlug, lessonSlug: lessonOne.slug, title: 'Variables', number: '1.2' },
            allComplete: false,
          },
        });
        maker.script('lesson', { json: { lesson: lessonOne, state: null, quizResult: null } });
        maker.script('nextLesson', {
          json: {
            next: { moduleSlug: 'basics', lessonSlug: 'loops', title: 'Loops', number: '1.3' },
            allComplete: false,
          },
        });
        maker.script('lesson', { json: { lesson: lessonTwo, state: null, quizResult: null } });

        await openMode(driver, 'home', 'lesson-chat');
        const lessonQuery = maker.requestsOf('lesson')[0].query;
        assert.deepEqual(lessonQuery, { moduleSlug: lessonOne.moduleSlug, lessonSlug: lessonOne.slug });
        assert.deepEqual(await texts(driver, '[data-testid="system-line"]'), ['УРОК 1.2Variables']);

        // The poster stands in for the video until it is clicked; then the local WebM file shows.
        const video = `const v = document.querySelector('[data-testid="lesson-video"]');
        return v && { src: v.getAttribute('src'), poster: v.getAttribute('poster'), controls: v.controls, preload: v.preload, shown: v.offsetWidth > 0 };`;
        await waitFor(() => present(driver, '[data-testid="video-poster"]'), 20000, 'the poster');
        assert.deepEqual(await driver.executeScript(video), {
          src: videoUrl,
          poster: videoThumbnail,
          controls: true,
          preload: 'metadata',
          shown: false,
        });
        const posterBox = await driver.findElement({ css: '[data-testid="video-poster"]' }).getRect();
        assert.ok(posterBox.height > 100 && posterBox.width > 200, JSON.stringify(posterBox));
        assert.deepEqual(await texts(driver, '[data-testid="video-poster"]'), ['ВИДЕО-УРОК']);
        await shot(driver, 'learning-lesson-poster.png');
        await press(driver, '[data-testid="video-poster"]', 'the poster');
        await waitFor(
          () => driver.executeScript(`return !document.querySelector('[data-testid="video-poster"]')`),
          20000,
          'the poster to go',
        );
        assert.deepEqual(await driver.executeScript(video), {
          src: videoUrl,
          poster: videoThumbnail,
          controls: true,
          preload: 'metadata',
          shown: true,
        });
        await t.test('the local WebM video plays', async () => {
          await waitFor(
            () =>
              driver.executeScript(
                `const v = document.querySelector('[data-testid="lesson-video"]'); return v.readyState >= 1 || (v.error && v.error.code)`,
              ),
            20000,
            'the video metadata',
          );
          const played = await waitFor(
            () =>
              driver.executeScript(
                `const v = document.querySelector('[data-testid="lesson-video"]');
                 return v.currentTime > 0.3 || v.error ? { w: v.videoWidth, h: v.videoHeight, err: v.error && v.error.code } : false`,
              ),
            20000,
            'the video to play',
          );
          assert.deepEqual(played, { w: 160, h: 90, err: null });
          assert.ok(maker.requests.some((r) => r.path === '/media/lesson-1.webm'));
        });
        await shot(driver, 'learning-lesson.png');

        await pressAction(driver, 'Понял →');
        await waitFor(() => present(driver, '[data-testid="term"]'), 20000, 'the term card');
        await waitFor(
          async () => (await texts(driver, '[data-testid="assistant-message"]')).some((x) => x === 'Hello, world'),
          30000,
          'the mentor answer',
        );
        const chat = maker.requestsOf('chat')[0];
        assert.equal(chat.headers.authorization?.startsWith('Bearer '), true);
        assert.deepEqual(JSON.parse(chat.body), {
          message: 'Объясни мне основные концепции этого урока простым языком.',
          moduleSlug: lessonOne.moduleSlug,
          lessonSlug: lessonOne.slug,
        });
        await pressAction(driver, '❓ Квиз →');
        await waitFor(() => present(driver, '[data-testid="quiz"]'), 20000, 'the quiz');
        await press(driver, '[data-testid="quiz"] button:nth-of-type(2)', 'the right answer');
        await waitFor(() => present(driver, '[data-testid="quiz-explanation"]'), 20000, 'the explanation');
        await shot(driver, 'learning-lesson-quiz.png');
        await pressAction(driver, 'Следующий урок →');
        await waitFor(
          async () => (await texts(driver, '[data-testid="system-line"]')).includes('УРОК 1.3Loops'),
          30000,
          'the next lesson',
        );
        const actions = maker.requestsOf('lessonAction').map((r) => JSON.parse(r.body));
        assert.deepEqual(actions, [
          { action: 'startLesson', moduleSlug: lessonOne.moduleSlug, lessonSlug: lessonOne.slug },
          {
            action: 'saveQuiz',
            moduleSlug: lessonOne.moduleSlug,
            lessonSlug: lessonOne.slug,
            score: 1,
            total: 1,
            answers: {},
          },
          { action: 'startLesson', moduleSlug: 'basics', lessonSlug: 'loops' },
        ]);
        // A typed question the mentor refuses adds no line of its own; the field is free again.
        maker.script('chat', { status: 503, text: 'Mentor is busy' });
        const linesBefore = await texts(driver, '[data-testid="system-line"]');
        await press(driver, '[data-testid="lesson-chat"] form input', 'the question field');
        await driver.actions().sendKeys('What is a loop?', Key.ENTER).perform();
        await waitFor(() => maker.requestsOf('chat').length === 2, 30000, 'the refused question to reach the server');
        await waitFor(
          () =>
            driver.executeScript(
              `return document.querySelector('[data-testid="lesson-chat"] form input').disabled === false`,
            ),
          30000,
          'the question field free again',
        );
        assert.deepEqual(await texts(driver, '[data-testid="system-line"]'), linesBefore);
        assert.deepEqual(await texts(driver, '[data-testid="user-message"]'), ['What is a loop?']);
        assert.equal(JSON.parse(maker.requestsOf('chat')[1].body).lessonSlug, 'loops');
        await shot(driver, 'learning-lesson-next.png');

        // ---- community feed: a thousand cards, markup shown as text, a comment typed, likes pressed
        const twoHoursAgo = new Date(Date.now() - 2 * 3600 * 1000 - 60000).toISOString();
        const first = {
          id: '../p1',
          title: '<b>Weather</b> bot',
          description: '<img src=x onerror="document.title=1">Tells the weather',
          created_at: twoHoursAgo,
          profiles: { full_name: 'bo Builder', xp: 0 },
          community_likes: [{ count: 2 }],
          community_comments: [{ count: 1 }],
          author_xp: 1250,
        };
        const filler = Array.from({ length: 999 }, (_, i) =>
          i % 3 === 0 ? { id: `f${i}` } : { id: `f${i}`, title: `Card ${i}`, created_at: twoHoursAgo, profiles: null },
        );
        maker.script('feed', { status: 502, text: 'Bad gateway' });
        maker.script('feed', { json: { items: [first, ...filler] } });
        maker.script('comments', {
          json: {
            items: [
              {
                id: 'c0',
                content: '<script>x</script>First!',
                created_at: twoHoursAgo,
                profiles: { full_name: 'Bo Builder' },
              },
            ],
          },
        });
        const titleBefore = await driver.getTitle();
        await openMode(driver, 'feed', 'feed-screen');
        // A failed load is told apart from an empty feed, and the retry asks again.
        await waitFor(() => present(driver, '[data-testid="feed-screen"] [role="alert"]'), 20000, 'the failed load');
        assert.equal(await present(driver, '[data-testid="feed-card"]'), false);
        await shot(driver, 'learning-feed-failed.png');
        await press(driver, '[data-testid="feed-screen"] [role="alert"] button', 'the retry button');
        await waitFor(
          async () => (await texts(driver, '[data-testid="feed-card"]')).length === 1000,
          20000,
          'a thousand cards',
        );
        const card = '[data-testid="feed-card"]:first-of-type';
        assert.deepEqual(
          await driver.executeScript(
            `const c = document.querySelector(arguments[0]);
           return { title: c.querySelector('h2').textContent, markup: !!c.querySelector('h2 b, img'), description: c.querySelector('[data-testid="feed-description"]').textContent, age: c.querySelector('[data-testid="feed-age"]').textContent, docTitle: document.title };`,
            card,
          ),
          { title: first.title, markup: false, description: first.description, age: '2 ч', docTitle: titleBefore },
        );
        await shot(driver, 'learning-feed.png');

        await press(driver, `${card} button[aria-label="comments"]`, 'the comments button');
        await waitFor(
          async () => (await texts(driver, `${card} [data-testid="feed-comment"]`)).length === 1,
          20000,
          'the loaded comment',
        );
        await press(driver, `${card} input`, 'the comment field');
        await driver.actions().sendKeys('  Nice bot!', Key.ENTER).perform();
        await waitFor(
          async () => (await texts(driver, `${card} [data-testid="feed-comment"]`)).length === 2,
          20000,
          'the new comment',
        );
        assert.equal(await driver.findElement({ css: `${card} input` }).getAttribute('value'), '');
        assert.deepEqual(await texts(driver, `${card} [data-testid="comment-count"]`), ['2']);
        const posted = maker.requestsOf('addComment');
        assert.deepEqual(
          posted.map((r) => [r.path, JSON.parse(r.body), r.headers['content-type']]),
          [['/api/academy/community/projects/..%2Fp1/comments', { content: 'Nice bot!' }, 'application/json']],
        );
        assert.deepEqual(
          maker.requestsOf('comments').map((r) => r.path),
          ['/api/academy/community/projects/..%2Fp1/comments'],
        );

        // A refused like counts nothing; a taken one shows the server's count, or one more without it.
        maker.script('react', { status: 500, text: 'down' });
        maker.script('react', { json: { count: 7 } });
        maker.script('react', { json: {} });
        const likeButton = `${card} button[aria-label="like"]`;
        await answered(driver, '/react', 'the refused like', () => press(driver, likeButton, 'the heart'));
        assert.deepEqual(await texts(driver, `${card} [data-testid="like-count"]`), ['2']);
        await press(driver, likeButton, 'the heart again');
        await waitFor(
          async () => (await texts(driver, `${card} [data-testid="like-count"]`))[0] === '7',
          20000,
          "the server's count",
        );
        await press(driver, likeButton, 'the heart a third time');
        await waitFor(
          async () => (await texts(driver, `${card} [data-testid="like-count"]`))[0] === '8',
          20000,
          'one more like',
        );
        assert.deepEqual(
          maker.requestsOf('react').map((r) => r.path),
          Array(3).fill('/api/academy/community/projects/..%2Fp1/react'),
        );
        await shot(driver, 'learning-feed-comment.png');

        // ---- leaderboard: the week's answer comes after the month's and is dropped
        const row = (id, fullName, xp, rank) => ({ id, fullName, xp, rank });
        let release;
        const held = new Promise((r) => {
          release = r;
        });
        maker.script('leaderboard', {
          json: { entries: [row('a1', 'All Time', 12500, 1), row(USER_ID, 'Ada Learner', 1250, 4)], userRank: 4 },
        });
        maker.script('leaderboard', { json: { entries: [row('w1', 'Week Stale', 300, 1)], userRank: 9 }, after: held });
        maker.script('leaderboard', {
          json: { entries: [row('m1', 'Month Fresh', 900, 1), row(USER_ID, 'Ada Learner', 400, 2)], userRank: 2 },
        });
        await openMode(driver, 'leaderboard', 'leaderboard-screen');
        const names = () => texts(driver, '[data-testid="leaderboard-name"]');
        await waitFor(async () => (await names()).length === 2, 20000, 'the all-time ranking');
        assert.deepEqual(await texts(driver, '[data-testid="own-rank"]'), ['Ты #4']);
        await shot(driver, 'learning-leaderboard.png');
        const periodButton = (label) => `//div[@role="group"]/button[normalize-space()="${label}"]`;
        await driver.findElement({ xpath: periodButton('Неделя') }).click();
        await waitFor(() => maker.requestsOf('leaderboard').length === 2, 20000, 'the week request');
        // No spinner while the week is asked for: the earlier rows stay.
        assert.deepEqual(await names(), ['All Time', 'Ada Learner']);
        await driver.findElement({ xpath: periodButton('Месяц') }).click();
        await waitFor(async () => (await names())[0] === 'Month Fresh', 20000, 'the month ranking');
        await answered(driver, 'period=week', 'the late week answer', async () => release());
        assert.deepEqual(await names(), ['Month Fresh', 'Ada Learner']);
        assert.deepEqual(await texts(driver, '[data-testid="own-rank"]'), ['Ты #2']);
        assert.deepEqual(
          await driver.executeScript(
            `return [...document.querySelectorAll('[role="group"] button')].map((b) => b.getAttribute('aria-pressed'))`,
          ),
          ['false', 'true', 'false'],
        );
        assert.deepEqual(
          maker.requestsOf('leaderboard').map((r) => [r.query, r.headers.authorization?.startsWith('Bearer ey')]),
          ['all', 'week', 'month'].map((period) => [{ limit: '50', period }, true]),
        );
        await shot(driver, 'learning-leaderboard-month.png');

        // ---- projects: markup in a name is text; a mark leaves only when the service deleted it
        await openMode(driver, 'projects', 'projects-screen');
        assert.deepEqual(await texts(driver, '[data-testid="project-name"]'), [
          '<img src=x onerror=alert(1)>Weather bot',
        ]);
        await shot(driver, 'learning-projects.png');
        await press(driver, '[data-testid="project-row"]', 'the project');
        await waitFor(
          async () => (await texts(driver, '[data-testid="roadmap-mark"]')).length === 2,
          20000,
          "the project's marks",
        );
        assert.deepEqual(await texts(driver, '[data-testid="roadmap-mark"]'), ['setup › repo › init', 'deploy']);
        await shot(driver, 'learning-project-detail.png');
        // A refused delete keeps the mark; the next press removes only that project's row.
        hosted.script('DELETE /rest/v1/project_roadmap_progress', {
          status: 500,
          json: { message: 'permission denied' },
        });
        const mark = '[data-testid="roadmap-mark"]:last-of-type';
        await answered(driver, '/rest/v1/project_roadmap_progress', 'the refused delete', () =>
          press(driver, mark, 'the deploy mark'),
        );
        assert.equal((await texts(driver, '[data-testid="roadmap-mark"]')).length, 2);
        await press(driver, mark, 'the deploy mark again');
        await waitFor(
          async () => (await texts(driver, '[data-testid="roadmap-mark"]')).length === 1,
          20000,
          'the mark to leave',
        );
        assert.deepEqual(
          hosted.table('project_roadmap_progress').map((r) => `${r.project_id}/${r.item_id}`),
          ['../p1/setup.repo.init', 'other/deploy'],
        );

        // ---- progress
        await openMode(driver, 'progress', 'progress-screen');
        assert.match((await texts(driver, '[data-testid="streak-line"]'))[0], /22 дня подряд$/);
        assert.deepEqual(
          await driver.executeScript(
            `return [...document.querySelectorAll('[data-testid="week-day"]')].filter((d) => d.dataset.today).length`,
          ),
          1,
        );
        await shot(driver, 'learning-progress.png');
      } catch (e) {
        if (app) e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
        throw e;
      } finally {
        if (app) await app.quit();
        await feedback.close();
        await keyring.stop();
        home.cleanup();
        await maker.close();
        await hosted.close();
      }
    },
  );
});
