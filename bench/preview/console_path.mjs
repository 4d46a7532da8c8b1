// Console messages from a page in the real preview to the app's own page, the whole way: the
// agent in the previewed page, the devtools bridge, the event hub and "preview://console" in the
// page of "main". Baseline in the same run: the same previewed page sending the same text to a
// bare Beast WebSocket echo (bench_preview_echo) and counting the echoes.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/preview/console_path.mjs \
//     [--messages N] [--rounds N] [--runs N]
//
// Figures: messages per second (first send to last arrival), and the mean latency of single
// messages sent 5 ms apart (full path: send in the preview to the event in the app's page, one
// way; baseline: the echo's round trip, and half of it). Times are the pages' own clocks
// (performance.timeOrigin + performance.now()), which WebKit rounds to 1 ms: the mean over many
// messages, sent at no fixed phase of that clock, still resolves below it; a median would not.
// Prints figures; never fails on a figure.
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
const messages = arg('--messages', 20000);
const rounds = arg('--rounds', 300);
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
  window.__bench = { n: 0, first: 0, last: 0, lat: [], results: [], deliveries: 0 };
  // Events of one delivery run in one task: a microtask marks where a delivery ends.
  let inDelivery = false;
  window.__MORIV_IPC__.listen('preview://console', (p) => {
    const t = now(), a = p.args, b = window.__bench;
    if (!inDelivery) { inDelivery = true; b.deliveries++; queueMicrotask(() => { inDelivery = false; }); }
    if (a[0] === 'burst') { if (b.n++ === 0) b.first = a[2]; b.last = t; }
    else if (a[0] === 'ping') b.lat.push(t - a[1]);
    else if (a[0] === 'result') b.results.push(a[1]);
  }).then(() => done(true), (e) => done(String(e)));`;

const reset = (driver) => driver.executeScript('Object.assign(window.__bench, { n: 0, first: 0, last: 0, lat: [], results: [], deliveries: 0 })');
const bench = (driver) => driver.executeScript('return window.__bench');
const inPreview = async (driver, expression) => {
  const r = await call(driver, 'preview_execute_js', { expression });
  if (r.err) throw new Error(r.err);
};

async function result(driver, tag) {
  const r = await waitFor(async () => (await bench(driver)).results.find((x) => x.startsWith(tag)), 120000, tag);
  return JSON.parse(r.slice(tag.length));
}

async function fullPath(driver) {
  await reset(driver);
  await inPreview(driver, `(() => { const t0 = performance.timeOrigin + performance.now();
    for (let i = 0; i < ${messages}; i++) console.log('burst', i, t0); })()`);
  const b = await waitFor(async () => { const s = await bench(driver); return s.n >= messages && s; }, 300000, 'the burst');
  const rate = messages / ((b.last - b.first) / 1000);
  const perDelivery = b.n / b.deliveries;
  await reset(driver);
  await inPreview(driver, `(() => { let i = 0; const tick = () => {
    console.log('ping', performance.timeOrigin + performance.now());
    if (++i < ${rounds}) setTimeout(tick, 5); }; tick(); })()`);
  const l = await waitFor(async () => { const s = await bench(driver); return s.lat.length >= rounds && s; }, 120000, 'the pings');
  return { rate, perDelivery, latency: mean(l.lat) * 1000, median: median(l.lat) * 1000 };
}

async function bareEcho(driver, port, run) {
  const tag = `echo${run}:`;
  await inPreview(driver, `(() => {
    const now = () => performance.timeOrigin + performance.now();
    const text = JSON.stringify({ type: 'console', level: 'log', args: ['burst', 0, now()], timestamp: Date.now() });
    const ws = new WebSocket('ws://127.0.0.1:${port}/');
    ws.onopen = () => {
      let got = 0; const t0 = now();
      ws.onmessage = () => { if (++got === ${messages}) pings(${messages} / ((now() - t0) / 1000)); };
      for (let i = 0; i < ${messages}; i++) ws.send(text);
    };
    function pings(rate) {
      const rtt = []; let k = 0, sent = 0;
      const one = () => { sent = now(); ws.send(text); };
      ws.onmessage = () => {
        rtt.push(now() - sent);
        if (++k < ${rounds}) { setTimeout(one, 5); return; }
        const rttMean = rtt.reduce((a, b) => a + b, 0) / rtt.length;
        console.log('result', '${tag}' + JSON.stringify({ rate, rtt: rttMean * 1000 }));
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

  const full = [], bare = [];
  for (let run = 0; run < runs; run++) {
    full.push(await fullPath(driver));
    bare.push(await bareEcho(driver, echo.port, run));
  }
  const fRate = median(full.map((x) => x.rate)), bRate = median(bare.map((x) => x.rate));
  const fLat = median(full.map((x) => x.latency)), bRtt = median(bare.map((x) => x.rtt));
  const fMedian = median(full.map((x) => x.median)), fBatch = median(full.map((x) => x.perDelivery));
  console.log(`runs ${runs}, ${messages} messages a burst, ${rounds} single messages a run`);
  console.log(`full path (preview page -> bridge -> app page): ${fmt(fRate)} console messages/s, mean latency ${fmt(fLat, 1)} us one way (median ${fmt(fMedian, 0)} us, in whole ms)`);
  console.log(`  the app's page got the burst in deliveries of ${fmt(fBatch, 1)} events on average`);
  console.log(`bare Beast echo from the same page: ${fmt(bRate)} messages/s echoed, mean round trip ${fmt(bRtt, 1)} us (${fmt(bRtt / 2, 1)} us half)`);
  console.log(`ratios: throughput ${fmt(fRate / bRate, 2)} of bare, latency ${fmt(fLat / (bRtt / 2), 2)}x half the bare round trip`);
} finally {
  await app.quit();
  echo.proc.stdin.end();
  server.close();
  home.cleanup();
}
