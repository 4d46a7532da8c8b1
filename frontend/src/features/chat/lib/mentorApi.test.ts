// The mentor's streaming client against the loopback fake of the maker's API.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startMakerApi, textStream, type MakerApiFake } from '../../../../../e2e/fakes/index.js';
import { isAbortError, NoSessionError, sendMentorMessage, type StreamCallbacks } from './mentorApi';
import { SseParser } from './sse';

let api: MakerApiFake;
beforeAll(async () => {
  api = await startMakerApi();
});
afterAll(() => api.close());
beforeEach(() => {
  api.clearScripts();
  api.requests.length = 0;
});

function recorder() {
  const log: string[] = [];
  const cb: StreamCallbacks = {
    onToken: (t) => log.push(`text:${t}`),
    onThinking: (t) => log.push(`thinking:${t}`),
    onDone: (u) => log.push(u ? `done:${u.input}/${u.output}` : 'done'),
    onError: (m) => log.push(`error:${m}`),
  };
  return { log, cb };
}

async function play(chunks: string[]) {
  api.script('chat', { sse: chunks });
  const { log, cb } = recorder();
  await sendMentorMessage('q', 'tok', cb, undefined, undefined, api.url);
  return log;
}

describe('sendMentorMessage request', () => {
  it('posts the prompt with bearer token, JSON type and the body keys in order', async () => {
    await play(['data: {"done":true}\n\n']);
    await sendMentorMessage(
      'with ctx',
      'tok2',
      recorder().cb,
      undefined,
      { moduleSlug: 'm1', lessonSlug: '', source: 'lesson' },
      api.url,
    );
    const [a, b] = api.requestsOf('chat');
    expect(a.headers.authorization).toBe('Bearer tok');
    expect(String(a.headers['content-type'])).toBe('application/json');
    expect(a.body).toBe('{"message":"q","moduleSlug":"__global__","lessonSlug":"__global__"}');
    expect(b.headers.authorization).toBe('Bearer tok2');
    expect(b.body).toBe('{"message":"with ctx","moduleSlug":"m1","lessonSlug":"__global__","source":"lesson"}');
  });

  it('sends nothing without a session token', async () => {
    await expect(sendMentorMessage('q', '', recorder().cb, undefined, undefined, api.url)).rejects.toBeInstanceOf(
      NoSessionError,
    );
    expect(api.requests).toHaveLength(0);
  });

  it.each([
    ['a 403 fails with its body', { status: 403, text: 'Subscription required' }, 'Subscription required'],
    ['a 500 without body fails with the status', { status: 500, text: '' }, 'HTTP 500'],
  ])('%s and calls no callback', async (_n, answer, message) => {
    api.script('chat', answer);
    const { log, cb } = recorder();
    await expect(sendMentorMessage('q', 'tok', cb, undefined, undefined, api.url)).rejects.toThrow(message);
    expect(log).toEqual([]);
  });
});

describe('sendMentorMessage stream scenarios of the fake', () => {
  it.each([
    ['plain', ['thinking:Let me see', 'text:Hello', 'text:, world', 'done:12/3']],
    ['crlf', ['text:A', 'text:B', 'done']],
    ['multiline', ['text:joined', 'done']],
    ['brokenJson', ['text:before', 'text:after', 'done']],
    ['doneWithText', ['text:partial', 'text: end', 'done']],
    ['error', ['text:start', 'error:Mentor is unavailable']],
    ['usage', ['done:100/50']],
  ] as const)('%s', async (name, expected) => {
    api.streamScenario(name);
    const { log, cb } = recorder();
    await sendMentorMessage('q', 'tok', cb, undefined, undefined, api.url);
    expect(log).toEqual(expected);
  });

  it.each([
    ['CR line ends', ['data: {"text":"r"}\r\r', 'data: {"done":true}\r\r'], ['text:r', 'done']],
    [
      'CR LF split between chunks',
      ['data: {"text":"x"}\r', '\n\r', '\ndata: {"done":true}\r\n\r\n'],
      ['text:x', 'done'],
    ],
    [
      'event: frames other than message are skipped',
      ['event: ping\ndata: {"text":"no"}\n\n', ': c\ndata: {"text":"yes"}\n\n'],
      ['text:yes', 'done'],
    ],
    ['done and error together end as done', ['data: {"done":true,"error":"x"}\n\n'], ['done']],
    [
      'a stream without a final event ends as done, dropping the unterminated tail',
      ['data: {"text":"a"}\n\n', 'data: {"text":"lost"}'],
      ['text:a', 'done'],
    ],
    ['a character split between chunks', ['data: {"text":"\u00e9', '\u00e9"}\n\n'], ['text:\u00e9\u00e9', 'done']],
  ])('%s', async (_n, chunks, expected) => {
    expect(await play(chunks)).toEqual(expected);
  });
});

describe('sendMentorMessage stop', () => {
  it('aborting mid-stream rejects with an abort and calls neither done nor error', async () => {
    api.script('chat', { sse: ['data: {"text":"first"}\n\n', 'data: {"text":"never"}\n\n'], chunkDelayMs: 60000 });
    const ctl = new AbortController();
    const log: string[] = [];
    const cb: StreamCallbacks = {
      onToken: (t) => {
        log.push(t);
        ctl.abort();
      },
      onThinking: () => log.push('thinking'),
      onDone: () => log.push('done'),
      onError: () => log.push('error'),
    };
    const err = await sendMentorMessage('q', 'tok', cb, ctl.signal, undefined, api.url).catch((e: unknown) => e);
    expect(isAbortError(err)).toBe(true);
    expect(log).toEqual(['first']);
  });
});

describe('sendMentorMessage with a burst already received', () => {
  // 20,000 events in one write: far more than one read returns, so many are handled per read.
  const burst = () =>
    api.script('chat', { sse: textStream('0123456789'.repeat(20000), { piece: 10, perWrite: 20001 }) });

  it('lets timers run between the events of a read, and delivers every piece in order', async () => {
    burst();
    let pieces = 0;
    let beforeTimer = -1;
    const cb: StreamCallbacks = {
      ...recorder().cb,
      onToken: (t) => {
        expect(t).toBe('0123456789');
        // A timer armed at the first piece runs before 500 more pieces have been handled.
        if (pieces++ === 0) setTimeout(() => (beforeTimer = pieces), 0);
      },
    };
    await sendMentorMessage('q', 'tok', cb, undefined, undefined, api.url);
    expect(pieces).toBe(20000);
    expect(beforeTimer).toBeGreaterThan(0);
    expect(beforeTimer).toBeLessThanOrEqual(501);
  });

  it('a stop in a piece handler delivers none of the events still to handle', async () => {
    burst();
    const ctl = new AbortController();
    let pieces = 0;
    const cb: StreamCallbacks = {
      ...recorder().cb,
      onToken: () => {
        if (++pieces === 3) ctl.abort();
      },
      onDone: () => (pieces = -100),
    };
    const err = await sendMentorMessage('q', 'tok', cb, ctl.signal, undefined, api.url).catch((e: unknown) => e);
    expect(isAbortError(err)).toBe(true);
    expect(pieces).toBe(3);
  });
});

describe('SseParser', () => {
  it('joins several data lines and strips one leading space only', () => {
    const p = new SseParser();
    expect(p.push('data:a\ndata:  b\ndata\n\n')).toEqual([{ event: 'message', data: 'a\n b\n' }]);
  });
});
