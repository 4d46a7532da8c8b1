// What grew in a process between two /proc/PID/smaps dumps (soak.mjs --smaps-dir): its anonymous
// memory split by who maps it. glibc's arenas for threads other than the main one are anonymous
// too: each is a 64 MiB-aligned heap (written part rw-p, the rest ---p), so a thread's C heap
// shows here, not as `[heap]`. Other anonymous memory is grouped by contiguous reservation
// (JavaScriptCore's heap, WebKit's allocator and its cages reserve large ranges and write inside
// them). Figures are Rss, Pss and LazyFree (pages given back with MADV_FREE but still counted).
//
//   node bench/workspace/smaps_growth.mjs FIRST.smaps LAST.smaps [--top N]
import fs from 'node:fs';

const ARENA = 64 * 1024 * 1024;
const FIELDS = ['Rss', 'Pss', 'Private_Dirty', 'Anonymous', 'LazyFree'];

export function parseSmaps(text) {
  const maps = [];
  let m = null;
  for (const line of text.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      m = { start: BigInt(`0x${head[1]}`), end: BigInt(`0x${head[2]}`), perms: head[3], name: head[4].trim() };
      for (const f of FIELDS) m[f] = 0;
      maps.push(m);
      continue;
    }
    const field = /^(\w+):\s+(\d+) kB/.exec(line);
    if (field && m && FIELDS.includes(field[1])) m[field[1]] = Number(field[2]);
  }
  return maps;
}

const anonymous = (m) => m.name === '' || m.name.startsWith('[anon');

// Each anonymous mapping's group: a glibc thread arena, or the contiguous reservation it sits in.
export function groups(maps) {
  const out = new Map();
  const add = (key, m) => {
    const g = out.get(key) ?? { key, size: 0n, mappings: 0, ...Object.fromEntries(FIELDS.map((f) => [f, 0])) };
    g.size += m.end - m.start;
    g.mappings++;
    for (const f of FIELDS) g[f] += m[f];
    out.set(key, g);
  };
  const anon = maps.filter(anonymous).sort((a, b) => (a.start < b.start ? -1 : 1));
  let runStart = null;
  let runEnd = null;
  for (const m of anon) {
    const arenaBase = m.start - (m.start % BigInt(ARENA));
    const inArena = arenaBase + BigInt(ARENA) >= m.end && anon.some((x) => x.start === arenaBase && x.perms.startsWith('rw'));
    // An arena's heap: aligned, at most 64 MiB, its first mapping written.
    const isArena =
      inArena &&
      anon
        .filter((x) => x.start >= arenaBase && x.end <= arenaBase + BigInt(ARENA))
        .reduce((s, x) => s + (x.end - x.start), 0n) === BigInt(ARENA);
    if (isArena) {
      add('glibc thread arenas', m);
      continue;
    }
    if (runEnd === null || m.start !== runEnd) runStart = m.start;
    runEnd = m.end;
    add(`reservation at 0x${runStart.toString(16)}`, m);
  }
  for (const m of maps.filter((x) => !anonymous(x))) add(m.name === '[heap]' ? '[heap] (main arena)' : m.name.startsWith('/') ? 'files and code' : m.name, m);
  return out;
}

function main() {
  const args = process.argv.slice(2).filter((a, i, all) => !a.startsWith('--') && all[i - 1] !== '--top');
  const topArg = process.argv.indexOf('--top');
  const top = topArg > 0 ? Number(process.argv[topArg + 1]) : 12;
  const [a, b] = args.map((f) => groups(parseSmaps(fs.readFileSync(f, 'utf8'))));
  const keys = [...new Set([...a.keys(), ...b.keys()])];
  const zero = Object.fromEntries(FIELDS.map((f) => [f, 0]));
  const rows = keys.map((k) => ({ k, a: a.get(k) ?? { ...zero, size: 0n, mappings: 0 }, b: b.get(k) ?? { ...zero, size: 0n, mappings: 0 } }));
  rows.sort((x, y) => Math.abs(y.b.Rss - y.a.Rss) - Math.abs(x.b.Rss - x.a.Rss));
  const MB = (kb) => (kb / 1024).toFixed(1);
  const total = (g, f) => [...g.values()].reduce((s, x) => s + x[f], 0);
  console.log(`total Rss ${MB(total(a, 'Rss'))} → ${MB(total(b, 'Rss'))} MB, Pss ${MB(total(a, 'Pss'))} → ${MB(total(b, 'Pss'))}, Anonymous ${MB(total(a, 'Anonymous'))} → ${MB(total(b, 'Anonymous'))}, LazyFree ${MB(total(a, 'LazyFree'))} → ${MB(total(b, 'LazyFree'))}`);
  console.log('group'.padEnd(34), 'reserved MB'.padStart(12), 'maps'.padStart(9), 'Rss MB'.padStart(16), 'Pss MB'.padStart(16), 'LazyFree'.padStart(12));
  for (const { k, a: x, b: y } of rows.slice(0, top)) {
    const reserved = Number(y.size || x.size) / 1048576;
    console.log(
      k.slice(0, 34).padEnd(34),
      reserved.toFixed(0).padStart(12),
      `${x.mappings}→${y.mappings}`.padStart(9),
      `${MB(x.Rss)}→${MB(y.Rss)}`.padStart(16),
      `${MB(x.Pss)}→${MB(y.Pss)}`.padStart(16),
      `${MB(x.LazyFree)}→${MB(y.LazyFree)}`.padStart(12),
    );
  }
}

if (import.meta.url === `file://${process.argv[1]}`) main();
