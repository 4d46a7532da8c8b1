// Where a web process's memory goes: its mappings by kind from /proc/PID/smaps, and, through
// WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER), the live JavaScript heap from a heap
// snapshot and the page's DOM element count.
import fs from 'node:fs';
import WebSocket from '../../e2e/node_modules/ws/index.js';

// The kind of one mapping, from its permissions and its path.
function kindOf(perms, name) {
  if (name === '[heap]') return 'malloc';
  if (name.startsWith('[stack')) return 'stacks';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm') || name.startsWith('/SYSV')) return 'shared memory';
  if (name === '' || name.startsWith('[anon')) return perms.includes('x') ? 'JIT code' : 'anonymous';
  if (name.startsWith('[')) return 'other';
  return perms.includes('x') ? 'code' : 'files';
}

export const KINDS = ['anonymous', 'malloc', 'code', 'files', 'JIT code', 'shared memory', 'stacks', 'other'];

/** PSS and private KiB per mapping kind of one process, and the files that hold the most. */
export function smapsByKind(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  const kinds = Object.fromEntries(KINDS.map((k) => [k, { pss: 0, own: 0 }]));
  const files = new Map();
  let current = null;
  let file = null;
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const name = head[2].trim();
      current = kinds[kindOf(head[1], name)];
      file = name.startsWith('/') ? name : null;
      continue;
    }
    const field = /^(Pss|Private_Clean|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (!field || !current) continue;
    if (field[1] === 'Pss') {
      current.pss += Number(field[2]);
      if (file) files.set(file, (files.get(file) ?? 0) + Number(field[2]));
    } else current.own += Number(field[2]);
  }
  const topFiles = [...files].sort((a, b) => b[1] - a[1]).slice(0, 4);
  return Object.assign(kinds, { topFiles });
}

// The inspector's page list is an HTML table: each target's URL and its socket path.
async function targets(port) {
  const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  const found = [];
  const re = /class="targeturl">([^<]*)<\/div>.*?ws=' \+ window\.location\.host \+ '([^']+)'/g;
  for (let m = re.exec(html); m; m = re.exec(html)) found.push({ url: m[1], socket: m[2] });
  return found;
}

// One inspector session on a page target: messages go through the Target domain.
function session(url) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    let outer = 0;
    let inner = 0;
    const pending = new Map();
    let target = null;
    const send = (method, params = {}) =>
      new Promise((done) => {
        const id = ++inner;
        pending.set(id, done);
        const message = JSON.stringify({ id, method, params });
        ws.send(
          JSON.stringify({ id: ++outer, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }),
        );
      });
    ws.on('message', (data) => {
      const m = JSON.parse(String(data));
      if (m.method === 'Target.targetCreated' && m.params.targetInfo.type === 'page' && target === null) {
        target = m.params.targetInfo.targetId;
        resolve({ send, close: () => ws.close() });
      } else if (m.method === 'Target.dispatchMessageFromTarget') {
        const x = JSON.parse(m.params.message);
        if (x.id && pending.has(x.id)) {
          pending.get(x.id)(x);
          pending.delete(x.id);
        }
      }
    });
    ws.on('error', reject);
  });
}

/**
 * The live JavaScript heap (bytes, after the snapshot's collection), its largest classes and the
 * DOM's element count (with its file rows and running animations) of the page whose URL matches `pick`; null when the inspector cannot be reached.
 */
export async function pageHeap(port, pick = () => true) {
  const page = (await targets(port)).find((t) => pick(t.url));
  if (!page) return null;
  const s = await session(`ws://127.0.0.1:${port}${page.socket}`);
  try {
    const dom = await s.send('Runtime.evaluate', {
      expression:
        'JSON.stringify([document.getElementsByTagName("*").length, document.querySelectorAll("[data-testid=file-entry]").length, ' +
        'document.getAnimations().filter((a) => a.playState === "running").map((a) => (a.effect && a.effect.target && a.effect.target.getAttribute("class") || "?").slice(0, 60))])',
      returnByValue: true,
    });
    await s.send('Heap.enable');
    const snap = await s.send('Heap.snapshot');
    const data = JSON.parse(snap.result.snapshotData);
    // nodes: id, size, class index, flags per cell
    let bytes = 0;
    const perClass = new Map();
    for (let i = 0; i < data.nodes.length; i += 4) {
      const size = data.nodes[i + 1];
      bytes += size;
      const name = data.nodeClassNames[data.nodes[i + 2]];
      perClass.set(name, (perClass.get(name) ?? 0) + size);
    }
    const top = [...perClass].sort((a, b) => b[1] - a[1]).slice(0, 6);
    const [elements, rows, animations] = JSON.parse(dom.result.result.value);
    return { url: page.url, elements, rows, animations, bytes, cells: data.nodes.length / 4, top };
  } finally {
    s.close();
  }
}

/** A page session for scripts: `evaluate(expression)` answers the expression's value. */
export async function pageScripts(port, pick = () => true) {
  const page = (await targets(port)).find((t) => pick(t.url));
  if (!page) throw new Error('no inspectable page');
  const s = await session(`ws://127.0.0.1:${port}${page.socket}`);
  return {
    async evaluate(expression) {
      const r = await s.send('Runtime.evaluate', { expression, returnByValue: true });
      if (r.error || r.result.wasThrown) throw new Error(JSON.stringify(r.error ?? r.result.result));
      return r.result.result.value;
    },
    /** The heap snapshot's JSON text (WebKit collects before it takes one). */
    async heapSnapshot() {
      await s.send('Heap.enable');
      return (await s.send('Heap.snapshot')).result.snapshotData;
    },
    close: () => s.close(),
  };
}

/** The page's web process: the first web process under the app `appPid` (undefined before it runs). */
export function pageWebProcess(appPid) {
  const kids = [];
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const st = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      const r = st.slice(st.lastIndexOf(')') + 2).split(' ');
      if (Number(r[1]) === appPid && st.includes('(WebKitWebProces')) kids.push([Number(r[19]), Number(e)]);
    } catch {
      /* gone meanwhile */
    }
  }
  return kids.sort((a, b) => a[0] - b[0])[0]?.[1];
}

/** Ends an app the bench started: asked first, killed if still there after 5 s. */
export async function endApp(app) {
  app.kill('SIGTERM');
  await new Promise((r) => {
    if (app.exitCode !== null) r();
    else app.once('exit', r);
    setTimeout(r, 5000);
  });
  if (app.exitCode === null) app.kill('SIGKILL');
}
