// Console messages from a page in the real preview to the app's own page, the whole way: the
// agent in the previewed page, the devtools bridge, the event hub and "preview://console" in the
// page of "main". Baseline in the same run: the same previewed page sending the same text to a
// bare Beast WebSocket echo (bench_preview_echo) and counting the echoes.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/preview/console_path.mjs \
//     [--burst N] [--bursts N] [--rounds N] [--flood N] [--runs N]
//
// The bridge passes at most a panel's worth of entries a second to the app's page (250 at once,
// then the newest 500 at the end of the second, with a note of the skipped): a flood cannot
// arrive whole by design. So the figures are:
// - bursts of `burst` messages (200, within that budget), each after a second of quiet so that it
//   meets a fresh budget: messages per second from the first send to the last arrival;
// - the mean latency of single messages sent 5 ms apart (full path: send in the preview to the
//   event in the app's page, one way; baseline: the echo's round trip, and half of it);
// - a flood of `flood` messages in one loop: how many arrive, how many the notes count as skipped,
//   and when the newest (always kept) arrives after the first send. The echo carries all of them.
// Times are the pages' own clocks (performance.timeOrigin + performance.now()), which WebKit
// rounds to 1 ms: the mean over many messages, sent at no fixed phase of that clock, still
// resolves below it; a median would not. Prints figures; never fails on a figure.
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { binary, call, launch, makeHome, waitFor } from '../../e2e/lib/app.js';
import { waitForMainShown } from '../../e2e/lib/page.js';

const echoBinary = process.env.MORIV_BENCH_ECHO ?? path.join(path.dirname(binary), '../bench/preview/bench_preview_echo');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const burst = arg('--burst', 200);
const bursts = arg('--bursts', 10);
const rounds = arg('--rounds', 300);
const flood = arg('--flood', 20000);
// Longer than the bridge's budget window: the next message meets a fresh budget.
const QUIET_MS = 1100;
const runs = arg('--runs', 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const fmt = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

function pageServer() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>bench</title><p>console path</p>');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startEcho() {
  const proc = spawn(echoBinary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    proc.once('error', reject);
    readline.createInterface({ input: proc.stdout }).once('line', (line) => resolve({ proc, port: Number(line) }));
  });
}

// The app's page keeps what arrives; the preview's sends are stamped with their own clock.
const LISTEN = `
  const done = arguments[arguments.length - 1];
  const now = () => performance.timeOrigin + performance.now();
  window.__bench = { n: 0, first: 0, last: 0, lastIndex: -1, skipped: 0, lat: [], results: [], deliveries: 0 };
  // Events of one delivery run in one task: a microtask marks where a delivery ends.
  let inDelivery = false;
  window.__MORIV_IPC__.listen('preview://console', (p) => {
    const t = now(), a = p.args, b = window.__bench;
    if (!inDelivery) { inDelivery = true; b.deliveries++; queueMicrotask(() => { inDelivery = false; }); }
    if (a[0] === 'burst') { if (b.n++ === 0) b.first = a[2]; b.last = t; b.lastIndex = a[1]; }
    else if (a[0] === 'ping') b.lat.push(t - a[1]);
    else if (a[0] === 'result') b.results.push(a[1]);
    else if (typeof a[0] === 'string' && / console messages skipped: /.test(a[0])) b.skipped += parseInt(a[0], 10);
  }).then(() => done(true), (e) => done(String(e)));`;

const reset = (driver) =>
  driver.executeScript(
    'Object.assign(window.__bench, { n: 0, first: 0, last: 0, lastIndex: -1, skipped: 0, lat: [], results: [], deliveries: 0 })',
  );
const quiet = () => new Promise((r) => setTimeout(r, QUIET_MS));
const bench = (driver) => driver.executeScript('return window.__bench');
const inPreview = async (driver, expression) => {
  const r = await call(driver, 'preview_execute_js', { expression });
  if (r.err) throw new Error(r.err);
};

async function result(driver, tag) {
  const r = await waitFor(async () => (await bench(driver)).results.find((x) => x.startsWith(tag)), 120000, tag);
  return JSON.parse(r.slice(tag.length));
}

async function burstOnce(driver, count) {
  await reset(driver);
  await inPreview(driver, `(() => { const t0 = performance.timeOrigin + performance.now();
    for (let i = 0; i < ${count}; i++) console.log('burst', i, t0);
    window.__benchLoop = performance.timeOrigin + performance.now() - t0; })()`);
  return waitFor(async () => { const s = await bench(driver); return s.lastIndex === count - 1 && s; }, 300000, 'the burst');
}

// How long the previewed page's own loop of console calls took (agent included).
async function loopTime(driver, tag) {
  await inPreview(driver, `console.log('result', '${tag}' + JSON.stringify(window.__benchLoop))`);
  return result(driver, tag);
}

async function fullPath(driver) {
  const rates = [], batches = [], loops = [];
  for (let i = 0; i < bursts; i++) {
    await quiet();
    const b = await burstOnce(driver, burst);
    rates.push(b.n / ((b.last - b.first) / 1000));
    batches.push(b.n / b.deliveries);
    loops.push(await loopTime(driver, `loop${i}:`));
  }
  await quiet();
  await reset(driver);
  await inPreview(driver, `(() => { let i = 0; const tick = () => {
    console.log('ping', performance.timeOrigin + performance.now());
    if (++i < ${rounds}) setTimeout(tick, 5); }; tick(); })()`);
  const l = await waitFor(async () => { const s = await bench(driver); return s.lat.length >= rounds && s; }, 120000, 'the pings');
  await quiet();
  const f = await burstOnce(driver, flood);
  return {
    rate: median(rates),
    perDelivery: median(batches),
    loop: median(loops),
    latency: mean(l.lat) * 1000,
    median: median(l.lat) * 1000,
    flood: { arrived: f.n, skipped: f.skipped, newestAfter: f.last - f.first },
  };
}

async function bareEcho(driver, port, run) {
  const tag = `echo${run}:`;
  await inPreview(driver, `(() => {
    const now = () => performance.timeOrigin + performance.now();
    const text = JSON.stringify({ type: 'console', level: 'log', args: ['burst', 0, now()], timestamp: Date.now() });
    const ws = new WebSocket('ws://127.0.0.1:${port}/');
    const rates = [];
    const burst = (count, then) => {
      let got = 0; const t0 = now();
      ws.onmessage = () => { if (++got === count) then(count / ((now() - t0) / 1000)); };
      for (let i = 0; i < count; i++) ws.send(text);
    };
    const bursts = (left) => {
      if (left === 0) { burst(${flood}, (r) => pings(rates.sort((a, b) => a - b)[rates.length >> 1], r)); return; }
      burst(${burst}, (r) => { rates.push(r); setTimeout(() => bursts(left - 1), 50); });
    };
    ws.onopen = () => bursts(${bursts});
    function pings(rate, floodRate) {
      const rtt = []; let k = 0, sent = 0;
      const one = () => { sent = now(); ws.send(text); };
      ws.onmessage = () => {
        rtt.push(now() - sent);
        if (++k < ${rounds}) { setTimeout(one, 5); return; }
        const rttMean = rtt.reduce((a, b) => a + b, 0) / rtt.length;
        console.log('result', '${tag}' + JSON.stringify({ rate, floodRate, rtt: rttMean * 1000 }));
        ws.close();
      };
      one();
    }
  })()`);
  return result(driver, tag);
}

const server = await pageServer();
const echo = await startEcho();
const home = makeHome();
const app = await launch(home);
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60000 });
  await waitForMainShown(driver);
  const listening = await driver.executeAsyncScript(LISTEN);
  if (listening !== true) throw new Error(`listen: ${listening}`);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const nav = await call(driver, 'preview_navigate', { url, bounds: { x: 800, y: 80, width: 700, height: 500 } });
  if (nav.err) throw new Error(nav.err);
  // The agent is connected once a message sent now arrives.
  await waitFor(async () => {
    await inPreview(driver, `console.log('result', 'ready')`);
    return (await bench(driver)).results.includes('ready');
  }, 30000, 'the agent');

  // The app's page to its main thread and back, with no bridge: what the hops after the bridge
  // cost on their own (a command that runs on the main thread and answers at once).
  const hop = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const now = () => performance.timeOrigin + performance.now();
    (async () => { const t = [];
      for (let i = 0; i < ${rounds}; i++) { const t0 = now(); await window.__MORIV_IPC__.invoke('plugin:app|version'); t.push(now() - t0); }
      return t.reduce((a, b) => a + b, 0) / t.length * 1000; })().then(done, (e) => done(String(e)));`);

  const full = [], bare = [];
  for (let run = 0; run < runs; run++) {
    full.push(await fullPath(driver));
    bare.push(await bareEcho(driver, echo.port, run));
  }
  const fRate = median(full.map((x) => x.rate)), bRate = median(bare.map((x) => x.rate));
  const fLat = median(full.map((x) => x.latency)), bRtt = median(bare.map((x) => x.rtt));
  const fMedian = median(full.map((x) => x.median)), fBatch = median(full.map((x) => x.perDelivery));
  const fLoop = median(full.map((x) => x.loop));
  const fl = full.map((x) => x.flood);
  console.log(`runs ${runs}: ${bursts} bursts of ${burst} messages a run, ${rounds} single messages, a flood of ${flood}`);
  console.log(`full path (preview page -> bridge -> app page): bursts at ${fmt(fRate)} console messages/s, mean latency ${fmt(fLat, 1)} us one way (median ${fmt(fMedian, 0)} us, in whole ms)`);
  console.log(`  the app's page got the bursts in deliveries of ${fmt(fBatch, 1)} events on average`);
  console.log(`  the previewed page's own loop of ${burst} console calls took ${fmt(fLoop, 1)} ms`);
  console.log(`  the flood: ${fl.map((x) => `${x.arrived} arrived, ${x.skipped} noted as skipped, the newest after ${fmt(x.newestAfter)} ms`).join('; ')}`);
  console.log(`bare Beast echo from the same page: bursts at ${fmt(bRate)} messages/s echoed, the flood all echoed at ${fmt(median(bare.map((x) => x.floodRate)))} messages/s, mean round trip ${fmt(bRtt, 1)} us (${fmt(bRtt / 2, 1)} us half)`);
  console.log(`the app's page to its main thread and back (a command answered there, no bridge): mean round trip ${fmt(hop, 1)} us`);
  console.log(`ratios: burst throughput ${fmt(fRate / bRate, 2)} of bare, latency ${fmt(fLat / (bRtt / 2), 2)}x half the bare round trip`);
} finally {
  await app.quit();
  echo.proc.stdin.end();
  server.close();
  home.cleanup();
}
