// The loopback fakes themselves: what the page's tests rely on them to answer.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { startHostedService, startMakerApi, SSE_SCENARIOS } from '../fakes/index.js';
import { waitFor } from '../lib/app.js';

describe('hosted service fake', () => {
  let fake;
  before(async () => {
    fake = await startHostedService({
      users: [
        { email: 'ann@example.com', password: 'pw-1', full_name: 'Ann Lee' },
        { email: 'new@example.com', password: 'pw', confirmed: false },
      ],
      tables: {
        lesson_progress: [
          { id: 1, user_id: 'u1', score: 5, completed_at: '2024-01-03' },
          { id: 2, user_id: 'u1', score: 9, completed_at: null },
          { id: 3, user_id: 'u2', score: 7, completed_at: '2024-01-01' },
          { id: 4, user_id: 'u1', score: 1, completed_at: '2024-01-02' },
        ],
      },
    });
  });
  after(() => fake.close());

  const token = (grant, body) =>
    fetch(`${fake.url}/auth/v1/token?grant_type=${grant}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', apikey: fake.anonKey },
      body: JSON.stringify(body),
    });

  test('password sign-in, refresh rotation, user and logout', async () => {
    const bad = await token('password', { email: 'ann@example.com', password: 'nope' });
    assert.equal(bad.status, 400);
    assert.equal((await bad.json()).msg, 'Invalid login credentials');
    const unconfirmed = await token('password', { email: 'new@example.com', password: 'pw' });
    assert.equal((await unconfirmed.json()).error_code, 'email_not_confirmed');

    const session = await (await token('password', { email: 'ann@example.com', password: 'pw-1' })).json();
    assert.equal(session.user.user_metadata.full_name, 'Ann Lee');
    assert.equal(session.access_token.split('.').length, 3);

    const refreshed = await (await token('refresh_token', { refresh_token: session.refresh_token })).json();
    assert.notEqual(refreshed.refresh_token, session.refresh_token);
    // A refresh token works once.
    assert.equal((await token('refresh_token', { refresh_token: session.refresh_token })).status, 400);

    const me = await fetch(`${fake.url}/auth/v1/user`, {
      headers: { Authorization: `Bearer ${refreshed.access_token}` },
    });
    assert.equal((await me.json()).email, 'ann@example.com');
    const out = await fetch(`${fake.url}/auth/v1/logout?scope=global`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${refreshed.access_token}` },
    });
    assert.equal(out.status, 204);
    assert.equal(fake.acceptsAccessToken(refreshed.access_token), false);
    assert.equal((await token('refresh_token', { refresh_token: refreshed.refresh_token })).status, 400);
  });

  test('PKCE exchange needs the verifier of the challenge, once', async () => {
    const verifier = 'v'.repeat(56);
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const code = fake.issueCode('ann@example.com', challenge);
    assert.equal((await token('pkce', { auth_code: code, code_verifier: 'wrong' })).status, 400);
    const ok = await token('pkce', { auth_code: code, code_verifier: verifier });
    assert.equal(ok.status, 200);
    assert.equal((await ok.json()).user.email, 'ann@example.com');
    assert.equal((await token('pkce', { auth_code: code, code_verifier: verifier })).status, 400);
  });

  test('authorize redirects to the target with a code', async () => {
    const res = await fetch(
      `${fake.url}/auth/v1/authorize?provider=github&redirect_to=${encodeURIComponent('https://example.test/auth/desktop-callback')}&code_challenge=abc&code_challenge_method=s256`,
      { redirect: 'manual' },
    );
    assert.equal(res.status, 302);
    const location = new URL(res.headers.get('location'));
    assert.equal(location.pathname, '/auth/desktop-callback');
    assert.match(location.searchParams.get('code'), /^[0-9a-f-]{36}$/);
  });

  const rest = (path, init = {}) =>
    fetch(`${fake.url}/rest/v1/${path}`, {
      ...init,
      headers: { apikey: fake.anonKey, Authorization: `Bearer ${fake.anonKey}`, ...init.headers },
    });

  test('REST filters, order, limit, exact count, single and delete', async () => {
    const cases = [
      ['lesson_progress?select=id&user_id=eq.u1&order=score.desc', [2, 1, 4]],
      ['lesson_progress?select=id&user_id=eq.u1&order=completed_at.asc', [4, 1, 2]],
      ['lesson_progress?select=id&completed_at=is.null', [2]],
      ['lesson_progress?select=id&completed_at=not.is.null&order=id.asc', [1, 3, 4]],
      ['lesson_progress?select=id&score=gte.5&score=lt.9&order=id.asc', [1, 3]],
      ['lesson_progress?select=id&id=in.(1,3)&order=id.desc', [3, 1]],
      ['lesson_progress?select=id&order=id.asc&limit=2', [1, 2]],
    ];
    for (const [path, ids] of cases) {
      const rows = await (await rest(path)).json();
      assert.deepEqual(
        rows.map((r) => r.id),
        ids,
        path,
      );
    }
    const counted = await rest('lesson_progress?select=*&user_id=eq.u1&limit=1', {
      headers: { Prefer: 'count=exact' },
    });
    assert.equal(counted.headers.get('content-range'), '0-0/3');
    const head = await rest('lesson_progress?select=*&user_id=eq.u2', {
      method: 'HEAD',
      headers: { Prefer: 'count=exact' },
    });
    assert.equal(head.headers.get('content-range'), '0-0/1');
    const single = await rest('lesson_progress?select=score&id=eq.3', {
      headers: { Accept: 'application/vnd.pgrst.object+json' },
    });
    assert.deepEqual(await single.json(), { score: 7 });
    const none = await rest('lesson_progress?select=score&id=eq.99', {
      headers: { Accept: 'application/vnd.pgrst.object+json' },
    });
    assert.equal(none.status, 406);

    assert.equal((await rest('lesson_progress?user_id=eq.u1&score=lt.6', { method: 'DELETE' })).status, 204);
    assert.deepEqual(
      fake.table('lesson_progress').map((r) => r.id),
      [2, 3],
    );
    assert.equal((await rest('missing_table?select=*')).status, 404);
    assert.equal((await fetch(`${fake.url}/rest/v1/lesson_progress?select=*`)).status, 401);
  });

  test('scripted status and an answer that never comes, ended by close', async () => {
    fake.script('POST /auth/v1/token', { status: 500, json: { msg: 'down' } });
    assert.equal((await token('password', { email: 'ann@example.com', password: 'pw-1' })).status, 500);
    assert.equal((await token('password', { email: 'ann@example.com', password: 'pw-1' })).status, 200);

    const other = await startHostedService();
    other.script('/auth/v1/user', { hang: true });
    const pending = fetch(`${other.url}/auth/v1/user`).then(
      () => 'answered',
      () => 'cut',
    );
    await waitFor(() => other.requestsTo('/auth/v1/user').length === 1, 10000, 'the request to reach the fake');
    await other.close();
    assert.equal(await pending, 'cut');
  });
});

describe('maker API fake', () => {
  let api;
  before(async () => {
    api = await startMakerApi();
  });
  after(() => api.close());

  const call = (method, path, body) =>
    fetch(`${api.url}${path}`, {
      method,
      headers: { Authorization: 'Bearer tok', ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });

  test('the eight operations answer in their forms and need a bearer token', async () => {
    const cases = [
      [
        'GET',
        '/api/academy/mobile-lesson?moduleSlug=m&lessonSlug=l',
        null,
        (j) => j.lesson.lessonSlug === 'l' && 'quizResult' in j,
      ],
      ['GET', '/api/academy/mobile-lesson/next', null, (j) => 'next' in j && 'allComplete' in j],
      ['POST', '/api/academy/mobile-lesson/actions', { action: 'startLesson' }, (j) => typeof j === 'object'],
      ['GET', '/api/academy/community/feed?limit=30', null, (j) => Array.isArray(j.items)],
      ['GET', '/api/academy/community/projects/p1/comments', null, (j) => Array.isArray(j.items)],
      ['POST', '/api/academy/community/projects/p1/comments', { content: 'hi' }, (j) => j.comment.content === 'hi'],
      ['POST', '/api/academy/community/projects/p1/react', null, (j) => typeof j === 'object'],
      [
        'GET',
        '/api/academy/mobile-leaderboard?limit=50&period=week',
        null,
        (j) => Array.isArray(j.entries) && 'userRank' in j,
      ],
    ];
    for (const [method, path, body, check] of cases) {
      const res = await call(method, path, body);
      assert.ok(res.ok, path);
      assert.ok(check(await res.json()), path);
    }
    const chat = await call('POST', '/api/academy/chat', { message: 'm', moduleSlug: 'a', lessonSlug: 'b' });
    assert.equal(chat.headers.get('content-type'), 'text/event-stream');
    assert.equal(await chat.text(), SSE_SCENARIOS.plain.join(''));
    const anonymous = await fetch(`${api.url}/api/academy/community/feed?limit=30`);
    assert.equal(anonymous.status, 401);
    assert.equal(await anonymous.text(), 'Unauthorized');
  });

  test('scripted statuses, scenarios and requests seen', async () => {
    api.script('feed', { status: 500, text: '' });
    api.script('leaderboard', { status: 503, text: 'maintenance' });
    api.streamScenario('crlf');
    assert.equal((await call('GET', '/api/academy/community/feed?limit=30')).status, 500);
    const busy = await call('GET', '/api/academy/mobile-leaderboard?limit=50&period=all');
    assert.deepEqual([busy.status, await busy.text()], [503, 'maintenance']);
    const stream = await call('POST', '/api/academy/chat', { message: 'x' });
    assert.equal(await stream.text(), SSE_SCENARIOS.crlf.join(''));
    const seen = api.requestsOf('chat').at(-1);
    assert.equal(seen.headers['content-type'], 'application/json');
    assert.deepEqual(JSON.parse(seen.body), { message: 'x' });
  });
});
