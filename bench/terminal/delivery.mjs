// Delivery alone: a child writes N MiB into a new terminal of the real app, and the page's reader
// of its byte stream acknowledges each piece at once and hands nothing to the emulator. Times Enter
// to the last byte read, with the CPU of each process's busy threads (app, web process, network
// process), for each build given, in interleaved rounds: whether the way to the page, rather
// than the emulator, bounds a flood. Figures only; never fails.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/terminal/delivery.mjs \
//     [--mib N] [--rounds N] BINARY...     (default: build/src/moriv)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const argOf = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const mib = Number(argOf('--mib', 32));
const rounds = Number(argOf('--rounds', 2));
const binaries = process.argv
  .slice(2)
  .filter((a, i, all) => !a.startsWith('--') && !['--mib', '--rounds'].includes(all[i - 1]));
if (binaries.length === 0) binaries.push(path.join(repo, 'build/src/moriv'));

const { launch, makeHome, call, waitFor } = await import(path.join(repo, 'e2e/lib/app.js'));
const { newPlainTerminal } = await import(path.join(repo, 'e2e/lib/workspace.js'));
const { By, Key } = await import(
  pathToFileURL(createRequire(path.join(repo, 'e2e/package.json')).resolve('selenium-webdriver')).href
);

const LINE = 'x'.repeat(79);
const lines = Math.floor((mib << 20) / 80);
const readProc = (p) => {
  try {
    return fs.readFileSync(p, 'utf8');
  } catch {
    return '';
  }
};
const childOf = (pid, comm) =>
  fs
    .readdirSync('/proc')
    .find(
      (p) =>
        /^\d+$/.test(p) &&
        readProc(`/proc/${p}/comm`).startsWith(comm) &&
        /^PPid:\s+(\d+)/m.exec(readProc(`/proc/${p}/status`))?.[1] === String(pid),
    );
// CPU seconds of each thread, by name.
const threads = (pid) => {
  const out = {};
  if (!pid) return out;
  for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
    const st = readProc(`/proc/${pid}/task/${t}/stat`);
    if (!st) continue;
    const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
    const name = readProc(`/proc/${pid}/task/${t}/comm`).trim();
    out[name] = (out[name] ?? 0) + (Number(f[11]) + Number(f[12])) / 100;
  }
  return out;
};

// Installed before the terminal opens: its stream's address names the terminal, and each read
// after the first (the header and the prompt) is acknowledged and emptied.
const HOOK = `
  const d = (window.__drain = { id: '', bytes: 0, reads: 0, t0: 0, t1: 0, total: ${lines * 81} });
  const note = (u) => { if (String(u).includes('terminal-output')) d.id = decodeURIComponent(String(u).split('/').pop()); };
  const F = window.fetch;
  window.fetch = function (u, ...a) { note(u); return F.call(this, u, ...a); };
  const W = window.WebSocket;
  window.WebSocket = function (u, p) { note(u); return new W(u, p); };
  window.WebSocket.prototype = W.prototype;
  const seen = new WeakSet();
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function () {
    const first = !seen.has(this);
    seen.add(this);
    return read.call(this).then((r) => {
      if (first || !r.value || !d.id || !d.t0) return r;
      d.bytes += r.value.length;
      d.reads++;
      if (d.bytes >= d.total - 4096 && !d.t1) d.t1 = performance.now();
      window.__MORIV_IPC__.invoke('ack_pty_output', { id: d.id, length: r.value.length });
      return { done: false, value: new Uint8Array(0) };
    });
  };
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && d.id && !d.t0) d.t0 = performance.now(); }, true);`;

async function once(binary, home, dataFile) {
  const app = await launch(home, {}, [], { binary });
  try {
    const { driver } = app;
    await waitFor(async () => (await call(driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'main');
    await driver.executeScript(HOOK);
    await newPlainTerminal(driver);
    await waitFor(() => driver.executeScript('return !!window.__drain.id'), 20000, "the new terminal's stream");
    await waitFor(
      () =>
        driver.executeScript(
          `return /[$#] ?$/.test(document.querySelector('[data-testid="terminal-output"]')?.textContent.trimEnd() ?? '')`,
        ),
      30000,
      'a prompt',
    );
    const panel = await driver.findElement(By.css('[data-testid="xterm-panel"][aria-hidden="false"] .xterm-screen'));
    await driver.actions().move({ origin: panel, x: 5, y: 5 }).click().perform();
    const web = childOf(app.pid, 'WebKitWebProces');
    const net = childOf(app.pid, 'WebKitNetworkPr');
    const t0 = { app: threads(app.pid), web: threads(web), net: threads(net) };
    await driver.actions().sendKeys(`cat '${dataFile}'` + Key.ENTER).perform();
    await waitFor(() => driver.executeScript('return window.__drain.t1 > 0'), 120000, 'the last byte');
    const t1 = { app: threads(app.pid), web: threads(web), net: threads(net) };
    const d = await driver.executeScript('return window.__drain');
    const busy = Object.keys(t1)
      .map((k) => {
        const ts = Object.entries(t1[k])
          .map(([n, v]) => [n, v - (t0[k][n] ?? 0)])
          .filter(([, v]) => v >= 0.03)
          .map(([n, v]) => `${n} ${v.toFixed(2)}`);
        return ts.length ? `${k}: ${ts.join(', ')}` : '';
      })
      .filter(Boolean)
      .join('; ');
    return { s: (d.t1 - d.t0) / 1000, bytes: d.bytes, reads: d.reads, busy };
  } finally {
    await app.quit();
  }
}

const home = makeHome();
const dataFile = path.join(home.root, 'flood.txt');
fs.writeFileSync(dataFile, (LINE + '\n').repeat(lines));
const dir = path.join(home.root, 'projects', 'bench');
fs.mkdirSync(dir, { recursive: true });
execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: dir });
{
  const app = await launch(home);
  await waitFor(async () => (await call(app.driver, 'plugin:window|get_all_windows')).ok?.length === 1, 90000, 'main');
  await call(app.driver, 'db_set_setting', { key: 'lastProjectPath', value: dir });
  await call(app.driver, 'db_set_setting', { key: 'previewOpen', value: 'false' });
  await app.quit();
}
console.log(`== ${mib} MiB delivered to the page's reader, no emulator; load ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
for (let round = 1; round <= rounds; round++)
  for (const binary of binaries) {
    const r = await once(binary, home, dataFile);
    const mibs = r.bytes / 1048576;
    console.log(
      `  round ${round} ${binary}: ${(mibs / r.s).toFixed(1)} MiB/s, ${(r.reads / mibs).toFixed(1)} reads per MiB; CPU ${r.busy}`,
    );
  }
console.log(`  load average now: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
