// Where the time from the click on a 1 MiB file in the tree to its first painted frame goes: the
// read_file round trip (sent, answered, its answer parsed), what the page loads after the click,
// when the editor's box, its view and its first line appear, the frame after, and the stretches
// in which the page's main thread was busy (gaps in a chain of zero timers); then the read_file
// round trip alone, the 1 MiB file against a one-byte file, timed from the page. Figures only.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor/where_paint_goes.mjs [--runs N]
import fs from 'node:fs';
import path from 'node:path';
import { By, app, launchWithFile, median, runsArg, showFiles, tsText } from './common.mjs';

const runs = runsArg();
const { waitFor } = app;

// Marks relative to the click; `busy` lists [start, length] of main-thread stretches over 15 ms.
const PROBE = `
  const marks = (window.__marks = {});
  const busy = (window.__busy = []);
  let t0 = 0;
  const mark = (name) => { if (t0 && !(name in marks)) marks[name] = performance.now() - t0; };
  const handler = window.webkit.messageHandlers.moriv;
  const post = handler.postMessage.bind(handler);
  const calls = (window.__calls = []);
  handler.postMessage = (text) => {
    const reading = typeof text === 'string' && text.includes('"read_file"');
    if (reading) mark('read_file sent');
    const answer = post(text);
    if (!t0 || calls.length > 40) return reading ? answer.then((r) => { mark('read_file answered'); return r; }) : answer;
    const call = [String(text).match(/"cmd":"([^"]*)"/)?.[1] ?? '?', performance.now() - t0, NaN];
    calls.push(call);
    return answer.then((r) => {
      call[2] = performance.now() - t0;
      if (reading) mark('read_file answered');
      return r;
    });
  };
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const big = t0 && typeof text === 'string' && text.length > 100000;
    const out = parse.call(JSON, text, reviver);
    if (big) mark('answer parsed');
    return out;
  };
  new MutationObserver(() => {
    if (document.querySelector('[data-testid="code-editor"]')) mark('editor box');
    if (document.querySelector('[data-testid="code-editor"] .cm-editor')) mark('view in the box');
    if (document.querySelector('[data-testid="code-editor"] .cm-line')) mark('first line');
    if (document.querySelector('[data-testid="code-editor"] .cm-content[data-language]')) mark('grammar in the view');
    if (document.querySelector('[data-testid="code-editor"] .cm-line span')) mark('highlighted');
    if (document.querySelector('[data-testid="cursor-position"]')) mark('status bar cursor');
  }).observe(document.body, { subtree: true, childList: true });
  document.addEventListener('click', () => {
    t0 = performance.now();
    let last = t0;
    const tick = () => {
      const now = performance.now();
      if (now - last > 15) busy.push([last - t0, now - last]);
      last = now;
      if (now - t0 < 4000) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const poll = () => {
      if ('first line' in marks) requestAnimationFrame(() => setTimeout(() => mark('frame after'), 0));
      else requestAnimationFrame(poll);
    };
    poll();
  }, { capture: true, once: true });`;

const RESOURCES = `
  return performance.getEntriesByType('resource')
    .filter((e) => e.startTime > arguments[0])
    .map((e) => [e.name.split('/').pop(), e.startTime - arguments[0], e.duration]);`;

// Sequential read_file calls of one path from the page; their round trips in ms.
const TRIPS = `
  const [path, count, done] = arguments;
  const out = [];
  (async () => {
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      await window.__MORIV_IPC__.invoke('read_file', { path, connectionId: null });
      out.push(performance.now() - t0);
    }
  })().then(() => done(out), (e) => done(String(e)));`;

async function oneRun(text) {
  const { home, started, row: rowXPath, dir } = await launchWithFile('big.ts', text);
  try {
    const { driver } = started;
    await waitFor(async () => (await driver.findElements(By.xpath(rowXPath)))[0], 90000, 'the file row');
    await showFiles(driver);
    await driver.executeScript(PROBE);
    const clickAt = await driver.executeScript('return performance.now()');
    await driver.findElement(By.xpath(rowXPath)).click();
    await waitFor(() => driver.executeScript('return "frame after" in window.__marks'), 90000, 'the first paint');
    // The busy stretches up to a second after the paint.
    await new Promise((r) => setTimeout(r, 1000));
    const marks = await driver.executeScript('return window.__marks');
    const busy = await driver.executeScript('return window.__busy');
    const calls = await driver.executeScript('return window.__calls');
    const loaded = await driver.executeScript(RESOURCES, clickAt);
    fs.writeFileSync(path.join(dir, 'one.ts'), 'x');
    const trips = {};
    for (let round = 0; round < 3; round++)
      for (const name of ['big.ts', 'one.ts'])
        (trips[name] ??= []).push(...(await driver.executeAsyncScript(TRIPS, path.join(dir, name), 10)));
    return { marks, busy, loaded, trips, calls };
  } finally {
    await started.quit();
    home.cleanup();
  }
}

const text = tsText();
const all = {};
for (let i = 0; i < runs; i++) {
  try {
    const { marks, busy, loaded, trips, calls } = await oneRun(text);
    console.log(`run ${i + 1}:`);
    for (const [k, v] of Object.entries(marks).sort((a, b) => a[1] - b[1])) {
      console.log(`  ${k.padEnd(20)} ${v.toFixed(1)} ms`);
      (all[k] ??= []).push(v);
    }
    console.log(`  busy (start +length, ms): ${busy.map(([s, d]) => `${s.toFixed(0)} +${d.toFixed(0)}`).join(', ')}`);
    console.log(`  loaded after the click: ${loaded.map(([n, s, d]) => `${n} at ${s.toFixed(0)} for ${d.toFixed(0)}`).join(', ') || 'nothing'}`);
    console.log(`  calls after the click (sent → answered, ms): ${calls.map(([c, a, b]) => `${c} ${a.toFixed(0)}→${b.toFixed(0)}`).join(', ') || 'none'}`);
    console.log(`  read_file alone, median of 30: 1 MiB ${median(trips['big.ts']).toFixed(1)} ms, one byte ${median(trips['one.ts']).toFixed(1)} ms`);
    (all['read_file alone, 1 MiB'] ??= []).push(median(trips['big.ts']));
    (all['read_file alone, 1 byte'] ??= []).push(median(trips['one.ts']));
  } catch (e) {
    console.log(`run ${i + 1}: not measured (${e.name}: ${String(e.message).split('\n')[0]})`);
  }
}
console.log(`medians over ${runs} runs (ms after the click):`);
for (const [k, vs] of Object.entries(all).sort((a, b) => median(a[1]) - median(b[1])))
  console.log(`  ${k.padEnd(20)} ${median(vs).toFixed(1)}`);
