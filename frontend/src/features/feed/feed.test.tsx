// The community feed against the loopback fake of the maker's API.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { startLearningFakes, type LearningFakes } from '@/test/learningFakes';

let f: LearningFakes;
let mod: typeof import('./components/FeedScreen');

beforeAll(async () => {
  f = await startLearningFakes();
  mod = await import('./components/FeedScreen');
}, 120000);
afterAll(() => f.close());
afterEach(() => f.reset());

const NOW = Date.now();
const item = (over: Record<string, unknown> = {}) => ({
  id: 'p1',
  title: 'My app',
  description: 'about',
  created_at: new Date(NOW - 5 * 60000).toISOString(),
  profiles: { full_name: 'ann', xp: 0 },
  community_likes: [{ count: 2 }],
  community_comments: [{ count: 1 }],
  author_xp: 350,
  ...over,
});
const cards = () => screen.queryAllByTestId('feed-card');

describe('age of a post', () => {
  it.each([
    [59, '59 мин'],
    [60, '1 ч'],
    [24 * 60 - 1, '23 ч'],
    [24 * 60, '1 д'],
    [-2, '-2 мин'],
  ])('%i minutes ago is "%s"', (minutes, text) => {
    expect(mod.ageOf(new Date(NOW - minutes * 60000).toISOString(), NOW)).toBe(text);
  });
});

describe('feed', () => {
  it('without a learner shows the sign-in text and asks nothing', () => {
    render(<mod.FeedScreen />);
    expect(screen.getByText('Sign in to view the community feed')).toBeTruthy();
    expect(f.api.requests).toHaveLength(0);
  });

  it('draws cards in order: author, level, 300 characters, counts; names and HTML stay text', async () => {
    const token = await f.signIn();
    f.api.script('feed', {
      json: {
        items: [
          item({ description: 'x'.repeat(500) }),
          item({
            id: 'p2',
            title: '<img src=x onerror=alert(1)>',
            profiles: null,
            community_likes: undefined,
            author_xp: undefined,
          }),
        ],
      },
    });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(cards()).toHaveLength(2));
    const [req] = f.api.requestsOf('feed');
    expect(req.query).toEqual({ limit: '30' });
    expect(req.headers.authorization).toBe(`Bearer ${token}`);
    const first = within(cards()[0]);
    expect(first.getByText('ann')).toBeTruthy();
    expect(first.getByText('Lv.2')).toBeTruthy();
    expect(first.getByTestId('feed-description').textContent).toBe('x'.repeat(300));
    expect(first.getByTestId('like-count').textContent).toBe('2');
    expect(first.getByTestId('feed-age').textContent).toBe('5 мин');
    const second = within(cards()[1]);
    expect(second.getByText('Студент')).toBeTruthy();
    expect(second.getByText('С')).toBeTruthy();
    expect(second.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(second.getByTestId('like-count').textContent).toBe('0');
    expect(document.querySelector('article img')).toBeNull();
  });

  it('tells a failed load from an empty feed, and retry loads it', async () => {
    await f.signIn();
    f.api.script('feed', { status: 503, text: '' });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(screen.getByRole('alert')).toBeTruthy());
    expect(screen.queryByText('Пока нет проектов')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.getByText('Пока нет проектов')).toBeTruthy());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('draws 1,000 items and items with missing fields without a page error', async () => {
    await f.signIn();
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: `p${i}`, title: `t${i}` }));
    f.api.script('feed', { json: { items: many } });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(screen.getByText('t999')).toBeTruthy(), { timeout: 20000 });
    expect(cards()).toHaveLength(1000);
  }, 60000);

  it('puts an id with "../" into the comment and reaction paths encoded', async () => {
    await f.signIn();
    f.api.script('feed', { json: { items: [item({ id: '../../x?y#z' })] } });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'comments' }));
    await user.click(screen.getByRole('button', { name: 'like' }));
    await waitFor(() => expect(f.api.requestsOf('react')).toHaveLength(1));
    expect(f.api.requestsOf('comments')[0].path).toBe('/api/academy/community/projects/..%2F..%2Fx%3Fy%23z/comments');
    expect(f.api.requestsOf('react')[0].path).toBe('/api/academy/community/projects/..%2F..%2Fx%3Fy%23z/react');
  });

  it('counts a like only on a 2xx answer and takes the count the server sends', async () => {
    await f.signIn();
    f.api.script('feed', { json: { items: [item()] } });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    const user = userEvent.setup();
    const heart = screen.getByRole('button', { name: 'like' });
    const count = () => screen.getByTestId('like-count').textContent;
    await user.click(heart); // default answer {}: one more
    await waitFor(() => expect(count()).toBe('3'));
    await user.click(heart);
    await waitFor(() => expect(count()).toBe('4'));
    f.api.script('react', { status: 500, text: 'nope' });
    await user.click(heart);
    await waitFor(() => expect(f.api.requestsOf('react')).toHaveLength(3));
    expect(count()).toBe('4');
    f.api.script('react', { json: { count: 41 } });
    await user.click(heart);
    await waitFor(() => expect(count()).toBe('41'));
  });

  it('opens comments, sends one with Enter, counts it and keeps the text when the post fails', async () => {
    const token = await f.signIn();
    f.api.script('feed', { json: { items: [item()] } });
    f.api.script('comments', {
      json: { items: [{ id: 'c0', content: '<i>hi</i>', created_at: '', profiles: { full_name: 'bob' } }] },
    });
    render(<mod.FeedScreen />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'comments' }));
    await waitFor(() => expect(screen.getAllByTestId('feed-comment')).toHaveLength(1));
    expect(screen.getByText('<i>hi</i>')).toBeTruthy();
    const input = screen.getByPlaceholderText('Написать комментарий...');
    expect((screen.getByRole('button', { name: 'send' }) as HTMLButtonElement).disabled).toBe(true);

    f.api.script('addComment', { status: 500, text: 'down' });
    await user.type(input, '  first  {Enter}');
    await waitFor(() => expect(f.api.requestsOf('addComment')).toHaveLength(1));
    expect((input as HTMLInputElement).value).toBe('  first  ');
    expect(screen.getByTestId('comment-count').textContent).toBe('1');

    f.api.script('addComment', { status: 201, json: {} });
    await user.type(input, '{Enter}');
    await waitFor(() => expect(screen.getAllByTestId('feed-comment')).toHaveLength(2));
    const posted = f.api.requestsOf('addComment')[1];
    expect(JSON.parse(posted.body)).toEqual({ content: 'first' });
    expect(posted.headers['content-type']).toBe('application/json');
    expect(posted.headers.authorization).toBe(`Bearer ${token}`);
    expect(screen.getAllByTestId('feed-comment')[1].textContent).toBe('?Студент  first  ');
    expect(screen.getByTestId('comment-count').textContent).toBe('2');
    expect((input as HTMLInputElement).value).toBe('');
  });
});
