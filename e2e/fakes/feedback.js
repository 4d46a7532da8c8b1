// A loopback stand-in for the maker's feedback service: POST /api/feedback, scripted answers,
// every request recorded.
import { Script, sendJson, sendScripted, startLoopbackServer } from './http.js';

export async function startFeedbackService({ port = 0 } = {}) {
  const script = new Script();
  const server = await startLoopbackServer(port, async (_req, res, rec) => {
    if (rec.method !== 'POST' || rec.path !== '/api/feedback') return sendJson(res, 404, { error: 'no route' });
    if (await sendScripted(res, script.take('feedback'))) return;
    sendJson(res, 200, { ok: true });
  });
  return {
    url: server.url,
    port: server.port,
    requests: server.requests,
    close: () => server.close(),
    script: (answer, times = 1) => script.add('feedback', answer, times),
  };
}
