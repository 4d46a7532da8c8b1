// A loopback stand-in for the maker's web API: its eight operations with default answers, scripted
// answers and statuses per operation, and server-sent-event scenarios for the mentor's stream.
import { Script, sendJson, sendScripted, startLoopbackServer } from './http.js';

/** Frames as the page must read them, each scenario one list of raw chunks as written to the wire. */
export const SSE_SCENARIOS = {
  // Thinking, two text pieces, usage, done: the ordinary answer.
  plain: [
    'data: {"thinking":"Let me see"}\n\n',
    'data: {"text":"Hello"}\n\n',
    'data: {"text":", world"}\n\n',
    'data: {"usage":{"input_tokens":12,"output_tokens":3}}\n\n',
    'data: {"done":true}\n\n',
  ],
  // CRLF line ends and a frame split across two writes.
  crlf: ['data: {"text":"A"}\r\n\r\ndata: {"te', 'xt":"B"}\r\n\r\n', 'data: {"done":true}\r\n\r\n'],
  // One event whose JSON spans several "data:" lines (joined with a newline by the reader).
  multiline: ['data: {"text":\ndata: "joined"}\n\n', 'data: {"done":true}\n\n'],
  // A frame that is not JSON, between good ones: the reader skips it.
  brokenJson: [
    'data: {"text":"before"}\n\n',
    'data: {not json\n\n',
    'data: {"text":"after"}\n\n',
    'data: {"done":true}\n\n',
  ],
  // The last frame carries text as well as done.
  doneWithText: ['data: {"text":"partial"}\n\n', 'data: {"done":true,"text":" end"}\n\n'],
  // The service reports a failure inside the stream.
  error: ['data: {"text":"start"}\n\n', 'data: {"error":"Mentor is unavailable"}\n\n'],
  // Usage only, then done.
  usage: [
    'data: {"usage":{"input_tokens":100,"output_tokens":50,"cache_read_input_tokens":7}}\n\n',
    'data: {"done":true}\n\n',
  ],
};

/**
 * An answer's text as an event stream: `piece` characters per "text" event, `perWrite` events per
 * write to the wire, and a final "done" unless `final` is false (the stream then just ends).
 */
export function textStream(text, { piece = 10, perWrite = 1, final = true } = {}) {
  const events = [];
  for (let i = 0; i < text.length; i += piece)
    events.push(`data: ${JSON.stringify({ text: text.slice(i, i + piece) })}\n\n`);
  if (final) events.push('data: {"done":true}\n\n');
  const writes = [];
  for (let i = 0; i < events.length; i += perWrite) writes.push(events.slice(i, i + perWrite).join(''));
  return writes;
}

/** The operation a request is, or null. */
export function operationOf(method, path) {
  if (method === 'POST' && path === '/api/academy/chat') return 'chat';
  if (method === 'GET' && path === '/api/academy/mobile-lesson') return 'lesson';
  if (method === 'GET' && path === '/api/academy/mobile-lesson/next') return 'nextLesson';
  if (method === 'POST' && path === '/api/academy/mobile-lesson/actions') return 'lessonAction';
  if (method === 'GET' && path === '/api/academy/community/feed') return 'feed';
  if (/^\/api\/academy\/community\/projects\/[^/]+\/comments$/.test(path))
    return method === 'POST' ? 'addComment' : 'comments';
  if (method === 'POST' && /^\/api\/academy\/community\/projects\/[^/]+\/react$/.test(path)) return 'react';
  if (method === 'GET' && path === '/api/academy/mobile-leaderboard') return 'leaderboard';
  return null;
}

function defaultAnswer(op, rec) {
  switch (op) {
    case 'chat':
      return { sse: SSE_SCENARIOS.plain };
    case 'lesson':
      return {
        json: {
          lesson: { moduleSlug: rec.query.moduleSlug, lessonSlug: rec.query.lessonSlug, title: 'A lesson', steps: [] },
          quizResult: null,
        },
      };
    case 'nextLesson':
      return { json: { next: null, allComplete: true } };
    case 'lessonAction':
    case 'react':
      return { json: {} };
    case 'feed':
      return { json: { items: [] } };
    case 'comments':
      return { json: { items: [] } };
    case 'addComment': {
      const body = JSON.parse(rec.body || '{}');
      return {
        status: 201,
        json: { comment: { id: 'c1', content: body.content ?? '', created_at: new Date(0).toISOString() } },
      };
    }
    case 'leaderboard':
      return { json: { entries: [], userRank: null } };
    default:
      return { status: 404, text: '' };
  }
}

// A media player asks for byte ranges (the first one open-ended) and may seek; one range per request.
function sendMedia(res, rec, { bytes, type }) {
  const base = { 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Access-Control-Allow-Origin': '*' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(String(rec.headers.range ?? ''));
  if (!range || (range[1] === '' && range[2] === '')) {
    res.writeHead(200, { ...base, 'Content-Length': bytes.length });
    return res.end(rec.method === 'HEAD' ? undefined : bytes);
  }
  let start = range[1] === '' ? bytes.length - Number(range[2]) : Number(range[1]);
  let end = range[1] === '' || range[2] === '' ? bytes.length - 1 : Math.min(Number(range[2]), bytes.length - 1);
  start = Math.max(0, start);
  if (start > end || start >= bytes.length) {
    res.writeHead(416, { ...base, 'Content-Range': `bytes */${bytes.length}` });
    return res.end();
  }
  res.writeHead(206, {
    ...base,
    'Content-Range': `bytes ${start}-${end}/${bytes.length}`,
    'Content-Length': end - start + 1,
  });
  res.end(rec.method === 'HEAD' ? undefined : bytes.subarray(start, end + 1));
}

/**
 * Starts the fake. `acceptToken(token)` decides which bearer tokens pass (default: any non-empty);
 * a request without one is answered 401 "Unauthorized".
 */
export async function startMakerApi({ acceptToken = (token) => token.length > 0, port = 0 } = {}) {
  const script = new Script();
  let accept = acceptToken;
  const media = new Map();
  const server = await startLoopbackServer(port, async (_req, res, rec) => {
    const file = (rec.method === 'GET' || rec.method === 'HEAD') && media.get(rec.path);
    if (file) return sendMedia(res, rec, file);
    const op = operationOf(rec.method, rec.path);
    if (!op) return sendJson(res, 404, { error: `no route ${rec.method} ${rec.path}` });
    const auth = String(rec.headers.authorization ?? '');
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    if (!accept(token)) {
      res.writeHead(401, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      return res.end('Unauthorized');
    }
    rec.operation = op;
    await sendScripted(res, script.take(op) ?? defaultAnswer(op, rec));
  });
  return {
    url: server.url,
    port: server.port,
    requests: server.requests,
    close: () => server.close(),
    /** Scripts the next answer(s) of an operation: { status, json } | { status, text } | { sse } | { hang: true }. */
    script: (op, answer, times = 1) => script.add(op, answer, times),
    /** The next chat answer plays that scenario. */
    streamScenario: (name, times = 1) => script.add('chat', { sse: SSE_SCENARIOS[name] }, times),
    clearScripts: () => script.clear(),
    setAcceptToken: (fn) => {
      accept = fn;
    },
    requestsOf: (op) => server.requests.filter((r) => r.operation === op),
    /** Serves `bytes` at `path` as the maker's media host does: no token, byte ranges honoured. */
    serveMedia: (path, bytes, type) => {
      media.set(path, { bytes: Buffer.from(bytes), type });
      return `${server.url}${path}`;
    },
  };
}
