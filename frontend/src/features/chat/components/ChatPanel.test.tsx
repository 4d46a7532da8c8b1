// The mentor panel in the page's store, against the loopback fake of the maker's API; the chat
// cache and settings are the test host's maps.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import type { ChatMessage } from '@/shared/lib/types';
import { startMakerApi, type MakerApiFake } from '../../../../../e2e/fakes/index.js';

let api: MakerApiFake;
let mod: {
  store: typeof import('@/store');
  ChatPanel: typeof import('@/features/chat/lazy').ChatPanel;
  Toaster: typeof import('sonner').Toaster;
  toast: typeof import('sonner').toast;
};
let cached: ChatMessage[] = [];
let clearFails = false;
const state = () => mod.store.useAppStore.getState();

beforeAll(async () => {
  api = await startMakerApi();
  vi.resetModules();
  vi.doMock('@/shared/lib/constants', async (original) => ({
    ...(await original<typeof import('@/shared/lib/constants')>()),
    API_BASE: api.url,
  }));
  mod = {
    store: await import('@/store'),
    ChatPanel: (await import('@/features/chat/lazy')).ChatPanel,
    Toaster: (await import('sonner')).Toaster,
    toast: (await import('sonner')).toast,
  };
}, 120000);

afterAll(async () => {
  vi.doUnmock('@/shared/lib/constants');
  await api.close();
});

beforeEach(() => {
  api.clearScripts();
  api.requests.length = 0;
  cached = [];
  clearFails = false;
  let seq = 0;
  fakeHost.on('db_list_chat_messages', (a) => {
    const limit = Number(a?.limit);
    return cached.filter((m) => m.project_id === a?.projectId).slice(-limit);
  });
  fakeHost.on('db_save_chat_message', (a) => {
    const m = { ...(a?.message as Omit<ChatMessage, 'created_at'>), created_at: ++seq };
    cached.push(m);
    return m;
  });
  fakeHost.on('db_clear_chat', (a) => {
    if (clearFails) throw 'database is locked';
    const n = cached.length;
    cached = cached.filter((m) => m.project_id !== a?.projectId);
    return n - cached.length;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  mod.store.useAppStore.setState(mod.store.useAppStore.getInitialState(), true);
});

function signedIn(token = 'tok-1') {
  mod.store.useAppStore.setState({ projectId: 'p1', academySession: { access_token: token } as never });
}

function renderPanel() {
  const { ChatPanel, Toaster } = mod;
  return render(
    <>
      <ChatPanel />
      <Toaster />
    </>,
  );
}

async function ask(text: string) {
  const user = userEvent.setup();
  await user.click(screen.getByTestId('chat-input'));
  await user.keyboard(text);
  await user.keyboard('{Control>}{Enter}{/Control}');
  return user;
}

const bubbles = (role: string) =>
  screen.queryAllByTestId('chat-message').filter((b) => b.dataset.role === role && !b.dataset.streaming);

describe('sending', () => {
  it('streams an answer into a message and caches prompt and answer, with the session token', async () => {
    signedIn();
    renderPanel();
    expect(screen.getByText('Start a conversation with Mentor')).toBeInTheDocument();
    expect(screen.queryByTestId('chat-clear')).toBeNull();
    await ask('What is a loop?');
    await waitFor(() => expect(bubbles('assistant')).toHaveLength(1));
    expect(bubbles('user')[0]).toHaveTextContent('What is a loop?');
    expect(bubbles('assistant')[0]).toHaveTextContent('Морив МенторHello, world');
    // Reasoning is not kept with the finished answer.
    expect(screen.queryByTestId('thinking')).toBeNull();
    expect(state().chatStreaming).toBe(false);
    const [req] = api.requestsOf('chat');
    expect(req.headers.authorization).toBe('Bearer tok-1');
    expect(JSON.parse(req.body)).toEqual({
      message: 'What is a loop?',
      moduleSlug: '__global__',
      lessonSlug: '__global__',
    });
    expect(cached.map((m) => [m.role, m.content, m.provider, m.project_id])).toEqual([
      ['user', 'What is a loop?', 'mentor', 'p1'],
      ['assistant', 'Hello, world', 'mentor', 'p1'],
    ]);
  });

  it('without a session shows the sign-in text, sends and caches nothing; a history load then drops the prompt', async () => {
    mod.store.useAppStore.setState({ projectId: 'p1' });
    renderPanel();
    await ask('hello');
    expect(await screen.findByTestId('chat-error')).toHaveTextContent('Sign in to chat with Mentor');
    expect(bubbles('user')).toHaveLength(1);
    expect(api.requests).toHaveLength(0);
    expect(cached).toEqual([]);
    await act(() => state().chatLoadHistory('p1'));
    expect(bubbles('user')).toHaveLength(0);
  });

  it.each([
    ['a 403 shows its body', { status: 403, text: 'Subscription required' }, 'Error: Subscription required'],
    ['a 500 without a body shows the status', { status: 500, text: '' }, 'Error: HTTP 500'],
    [
      'an error event shows its text and drops the partial answer',
      { sse: ['data: {"text":"start"}\n\n', 'data: {"error":"Mentor is unavailable"}\n\n'] },
      'Mentor is unavailable',
    ],
  ])('%s', async (_n, answer, shown) => {
    signedIn();
    api.script('chat', answer);
    renderPanel();
    await ask('q');
    expect(await screen.findByTestId('chat-error')).toHaveTextContent(new RegExp(`^${shown}$`));
    expect(bubbles('assistant')).toHaveLength(0);
    expect(cached.map((m) => m.role)).toEqual(['user']);
    // The panel stays usable.
    expect(screen.getByTestId('chat-input')).not.toBeDisabled();
  });

  it('stop in the middle keeps and caches the partial answer', async () => {
    signedIn();
    api.script('chat', { sse: ['data: {"text":"first part"}\n\n', 'data: {"text":"never"}\n\n'], chunkDelayMs: 60000 });
    renderPanel();
    await ask('q');
    await screen.findByTestId('stream-cursor');
    expect(screen.getByTestId('chat-input')).toBeDisabled();
    expect(screen.getByTestId('chat-status')).toHaveTextContent('Thinking…');
    await userEvent.click(screen.getByTestId('chat-stop'));
    await waitFor(() => expect(bubbles('assistant')).toHaveLength(1));
    expect(bubbles('assistant')[0]).toHaveTextContent('first part');
    expect(screen.queryByTestId('stream-cursor')).toBeNull();
    expect(cached.map((m) => m.content)).toEqual(['q', 'first part']);
  });

  it('a stream that stops without a final event keeps the answer and leaves the panel usable', async () => {
    signedIn();
    api.script('chat', {
      sse: [
        'data: {"text":"cut <script>window.__ran=1</script> [x](javascript:alert(1))"}\n\n',
        'data: {"text":"lost"}',
      ],
    });
    renderPanel();
    await ask('q');
    await waitFor(() => expect(bubbles('assistant')).toHaveLength(1));
    const bubble = bubbles('assistant')[0];
    expect(bubble).toHaveTextContent('cut <script>window.__ran=1</script> x');
    expect(bubble.querySelector('script, a')).toBeNull();
    expect((window as { __ran?: number }).__ran).toBeUndefined();
    expect(screen.getByTestId('chat-input')).not.toBeDisabled();
    expect(screen.getByTestId('chat-send')).toBeInTheDocument();
  });

  it('stop before any text adds nothing', async () => {
    signedIn();
    api.script('chat', { hang: true });
    renderPanel();
    await ask('q');
    await waitFor(() => expect(api.requestsOf('chat')).toHaveLength(1));
    await userEvent.click(screen.getByTestId('chat-stop'));
    await waitFor(() => expect(state().chatStreaming).toBe(false));
    expect(bubbles('assistant')).toHaveLength(0);
    expect(screen.queryByTestId('chat-error')).toBeNull();
  });

  it('reasoning alone shows the disclosure, and moves into the bubble once text arrives', async () => {
    signedIn();
    api.script('chat', {
      sse: ['data: {"thinking":"pondering"}\n\n', 'data: {"text":"Answer"}\n\n', 'data: {"done":true}\n\n'],
      chunkDelayMs: 400,
    });
    renderPanel();
    await ask('q');
    const alone = await screen.findByTestId('thinking');
    expect(alone).toHaveTextContent('Thinking…pondering');
    expect(screen.queryByTestId('stream-cursor')).toBeNull();
    await screen.findByTestId('stream-cursor');
    const live = screen.getAllByTestId('chat-message').find((b) => b.dataset.streaming)!;
    expect(within(live).getByTestId('thinking')).toHaveTextContent('pondering');
    expect(screen.getAllByTestId('thinking')).toHaveLength(1);
    await waitFor(() => expect(state().chatStreaming).toBe(false));
    expect(bubbles('assistant')[0]).toHaveTextContent('Answer');
    expect(screen.queryByTestId('thinking')).toBeNull();
  });

  it('a fast stream is written to the store at most once per animation frame', async () => {
    signedIn();
    const pieces = Array.from({ length: 300 }, (_, i) => `data: {"text":"${i % 10}"}\n\n`);
    api.script('chat', { sse: [pieces.join('') + 'data: {"done":true}\n\n'] });
    let frames = 0;
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (cb) => {
      frames++;
      return raf.call(window, cb);
    };
    let writes = 0;
    const unsub = mod.store.useAppStore.subscribe((s, prev) => {
      if (s.chatStreamingContent !== prev.chatStreamingContent) writes++;
    });
    try {
      await act(() => state().chatSendMessage('q', 'p1'));
    } finally {
      unsub();
      window.requestAnimationFrame = raf;
    }
    expect(state().chatMessages.at(-1)?.content).toBe('0123456789'.repeat(30));
    expect(writes).toBeLessThanOrEqual(frames + 2);
    expect(writes).toBeLessThan(10);
  });
});

describe('input', () => {
  it('Enter adds a line, Ctrl+Enter with only spaces sends nothing', async () => {
    signedIn();
    renderPanel();
    const user = userEvent.setup();
    const box = screen.getByTestId('chat-input') as HTMLTextAreaElement;
    await user.click(box);
    await user.keyboard('   {Control>}{Enter}{/Control}');
    expect(state().chatMessages).toHaveLength(0);
    await user.keyboard('{Backspace}{Backspace}{Backspace}a{Enter}b');
    expect(box.value).toBe('a\nb');
    expect(state().chatMessages).toHaveLength(0);
    expect(api.requests).toHaveLength(0);
  });
});

describe('history', () => {
  const msg = (i: number, project = 'p1'): ChatMessage => ({
    id: `m${i}`,
    project_id: project,
    role: i % 2 ? 'assistant' : 'user',
    content: `message ${i}`,
    provider: 'mentor',
    created_at: i,
  });

  it('shows the newest 200 of 300 cached messages, oldest first, and reloads on a project change', async () => {
    cached = Array.from({ length: 300 }, (_, i) => msg(i));
    cached.push(msg(900, 'p2'));
    mod.store.useAppStore.setState({ projectId: 'p1' });
    renderPanel();
    await waitFor(() => expect(screen.getAllByTestId('chat-message')).toHaveLength(200));
    const shown = screen.getAllByTestId('chat-message');
    expect(shown[0]).toHaveTextContent('message 100');
    expect(shown[199]).toHaveTextContent('message 299');
    expect(fakeHost.calls.find((c) => c.cmd === 'db_list_chat_messages')?.args).toEqual({
      projectId: 'p1',
      limit: 200,
    });
    act(() => mod.store.useAppStore.setState({ projectId: 'p2' }));
    await waitFor(() => expect(screen.getAllByTestId('chat-message')).toHaveLength(1));
    expect(screen.getByTestId('chat-message')).toHaveTextContent('message 900');
  });

  it('says "cleared" only after the clear succeeded', async () => {
    cached = [msg(0), msg(1)];
    mod.store.useAppStore.setState({ projectId: 'p1' });
    renderPanel();
    await waitFor(() => expect(screen.getAllByTestId('chat-message')).toHaveLength(2));
    const cacheAtNotice: number[] = [];
    vi.spyOn(mod.toast, 'success').mockImplementation((text) => {
      cacheAtNotice.push(cached.length);
      return String(text);
    });
    await userEvent.click(screen.getByTestId('chat-clear'));
    await waitFor(() => expect(mod.toast.success).toHaveBeenCalledWith('Chat history cleared'));
    expect(cacheAtNotice).toEqual([0]);
    expect(screen.queryAllByTestId('chat-message')).toHaveLength(0);
    expect(cached).toEqual([]);
  });

  it('a failed clear says so and keeps the messages', async () => {
    cached = [msg(0), msg(1)];
    clearFails = true;
    const success = vi.spyOn(mod.toast, 'success');
    mod.store.useAppStore.setState({ projectId: 'p1' });
    renderPanel();
    await waitFor(() => expect(screen.getAllByTestId('chat-message')).toHaveLength(2));
    await userEvent.click(screen.getByTestId('chat-clear'));
    expect(await screen.findByText('Could not clear the chat history')).toBeInTheDocument();
    expect(success).not.toHaveBeenCalled();
    expect(screen.getAllByTestId('chat-message')).toHaveLength(2);
  });
});
