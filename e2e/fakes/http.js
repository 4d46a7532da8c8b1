// A loopback HTTP server for the fakes: a port chosen at start, every request recorded, and a close
// that ends held-open answers too, so a test that scripted "never answers" still stops cleanly.
import http from 'node:http';

/** Reads the whole body of a request as text. */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export function sendJson(res, status, value, headers = {}) {
  const body = value === undefined ? '' : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', ...cors(), ...headers });
  res.end(body);
}

export function cors() {
  return {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': '*',
    'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, HEAD, OPTIONS',
    'Access-Control-Expose-Headers': 'Content-Range, X-Supabase-Api-Version',
  };
}

/**
 * Starts `handle(req, res, record)` on the loopback address at `port` (0: a free one). `record` is
 * the request as kept in `requests`: method, path, query, headers, body (text).
 */
export async function startLoopbackServer(port, handle) {
  const sockets = new Set();
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const record = {
      method: req.method ?? 'GET',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      search: url.searchParams,
      headers: req.headers,
      body: await readBody(req),
    };
    requests.push(record);
    if (record.method === 'OPTIONS') {
      res.writeHead(204, cors());
      res.end();
      return;
    }
    try {
      await handle(req, res, record);
    } catch (err) {
      if (!res.headersSent) sendJson(res, 500, { message: `fake failed: ${err?.message ?? err}` });
      else res.destroy();
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const bound = server.address().port;
  return {
    port: bound,
    url: `http://127.0.0.1:${bound}`,
    requests,
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** A one-shot or lasting scripted answer per key, consumed in order. */
export class Script {
  constructor() {
    this.queues = new Map();
  }
  /** `times`: how many requests it answers (Infinity for all of them). */
  add(key, answer, times = 1) {
    const queue = this.queues.get(key) ?? [];
    queue.push({ answer, left: times });
    this.queues.set(key, queue);
  }
  take(key) {
    const queue = this.queues.get(key);
    if (!queue || queue.length === 0) return undefined;
    const head = queue[0];
    head.left -= 1;
    if (head.left <= 0) queue.shift();
    return head.answer;
  }
  clear() {
    this.queues.clear();
  }
}

/**
 * Sends a scripted answer: `{ hang: true }` never answers, `{ status, json }`, `{ status, text }`,
 * `{ sse: [chunks], chunkDelayMs }` writes an event stream chunk by chunk; `after` (a promise) holds
 * any answer until it settles.
 * Answers true when it handled the request.
 */
export async function sendScripted(res, answer) {
  if (!answer) return false;
  if (answer.hang) return true;
  if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
  // Held until the test lets it go, so an answer can be made to arrive after a later one.
  if (answer.after) await answer.after;
  if (answer.sse) {
    res.writeHead(answer.status ?? 200, {
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'no-cache',
      ...cors(),
    });
    for (const chunk of answer.sse) {
      res.write(chunk);
      await new Promise((r) => setTimeout(r, answer.chunkDelayMs ?? 5));
    }
    if (!answer.keepOpen) res.end();
    return true;
  }
  if (answer.text !== undefined) {
    res.writeHead(answer.status ?? 200, { 'Content-Type': 'text/plain', ...cors() });
    res.end(answer.text);
    return true;
  }
  sendJson(res, answer.status ?? 200, answer.json, answer.headers);
  return true;
}
