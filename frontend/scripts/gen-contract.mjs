#!/usr/bin/env node
// Writes src/shared/lib/contract.gen.ts from the back end's command list: the described records
// as TypeScript interfaces, one typed wrapper per command, and the events the back end sends as
// one map (name -> payload) with a `listen` typed by it.
//
// The list comes from the built program (`moriv --list-commands` answers before anything starts,
// so the front end it embeds need not be current) or from a file:
//   node scripts/gen-contract.mjs [--binary ../build/src/moriv | --list file.json] [--check]
// Without --check the file is written only when its text changes, with a line saying so (the
// build runs this after each link of the program). --check writes nothing and fails when the
// file differs from what the list gives.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const OUTPUT = resolve(here, '../src/shared/lib/contract.gen.ts');
const DEFAULT_BINARY = resolve(here, '../../build/src/moriv');

const NUMBERS = new Set(['u8', 'u16', 'u32', 'u64', 'i8', 'i16', 'i32', 'i64', 'f32', 'f64']);

/** The TypeScript text of a command-list type. */
export function tsType(type) {
  if (typeof type === 'string') {
    if (type === 'string') return 'string';
    if (type === 'bool') return 'boolean';
    if (type === 'null') return 'null';
    if (type === 'json') return 'unknown';
    if (NUMBERS.has(type)) return 'number';
    throw new Error(`unknown type ${type}`);
  }
  if ('optional' in type) return `${tsType(type.optional)} | null`;
  if ('array' in type) {
    const inner = tsType(type.array);
    return inner.includes('|') ? `(${inner})[]` : `${inner}[]`;
  }
  if ('map' in type) return `Record<string, ${tsType(type.map)}>`;
  if ('record' in type) return type.record;
  if ('enum' in type) return type.enum.map((v) => JSON.stringify(v)).join(' | ');
  throw new Error(`unknown type ${JSON.stringify(type)}`);
}

function recordsIn(type, out) {
  if (typeof type === 'string') return;
  if ('record' in type) out.add(type.record);
  for (const key of ['optional', 'array', 'map']) if (key in type) recordsIn(type[key], out);
}

// The records the given types carry, with the records inside them.
function carriedRecords(list, types) {
  const byName = new Map(list.records.map((r) => [r.name, r]));
  const found = new Set();
  for (const type of types) recordsIn(type, found);
  const queue = [...found];
  while (queue.length) {
    const record = byName.get(queue.pop());
    for (const f of record?.fields ?? []) {
      const inner = new Set();
      recordsIn(f.type, inner);
      for (const name of inner) {
        if (found.has(name)) continue;
        found.add(name);
        queue.push(name);
      }
    }
  }
  return found;
}

// An answer record's field reads as the back end writes it (null, or no key, for an empty
// optional); an argument record's optional field may be left out or null. A record that goes
// both ways takes the argument form, which also holds every answer.
function fieldLine(field, written, absent) {
  const type = tsType(field.type);
  if (!field.optional) return `  ${field.key}: ${type};`;
  if (!written) return `  ${field.key}?: ${type} | null;`;
  return absent === 'omit' ? `  ${field.key}?: ${type};` : `  ${field.key}: ${type} | null;`;
}

function argsType(command) {
  const entries = Object.entries(command.args);
  const fields = entries.map(([key, type]) =>
    command.optional.includes(key) ? `${key}?: ${tsType(type)}` : `${key}: ${tsType(type)}`,
  );
  return `{ ${fields.join('; ')} }`;
}

function hasUndescribed(type) {
  if (typeof type === 'string') return type === 'json';
  return ['optional', 'array', 'map'].some((key) => key in type && hasUndescribed(type[key]));
}

const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

function wrapper(command) {
  const name = JSON.stringify(command.name);
  const property = IDENTIFIER.test(command.name) ? command.name : name;
  // An answer holding a type the back end does not describe is named by the caller.
  const generic = hasUndescribed(command.answer);
  const answer = generic ? 'T' : tsType(command.answer);
  const typeParams = generic ? `<T = ${tsType(command.answer)}>` : '';
  if (command.keys.length === 0) return `    ${property}: ${typeParams}() => invoke<${answer}>(${name}),`;
  return `    ${property}: ${typeParams}(args: ${argsType(command)}) => invoke<${answer}>(${name}, args),`;
}

/** The commands, the events, and every record any of them names once. */
export function splitList(list) {
  const commands = list.commands ?? [];
  const events = list.events ?? [];
  const records = new Map();
  for (const c of [...commands, ...events])
    for (const r of c.records ?? []) {
      const seen = records.get(r.name);
      if (seen && JSON.stringify(seen) !== JSON.stringify(r)) throw new Error(`two records named ${r.name}`);
      records.set(r.name, r);
    }
  return { commands, events, records: [...records.values()] };
}

/** The generated file's text for the printed command list. */
export function generate(printed) {
  const list = splitList(printed);
  const sent = carriedRecords(
    list,
    list.commands.flatMap((c) => Object.values(c.args)),
  );
  const answered = carriedRecords(list, [...list.commands.map((c) => c.answer), ...list.events.map((e) => e.payload)]);
  const written = new Set([...answered].filter((name) => !sent.has(name)));
  const lines = [
    '// Generated by frontend/scripts/gen-contract.mjs from `moriv --list-commands`. Do not edit:',
    '// change the C++ record or handler and run `npm run gen:contract`.',
    '',
    '/** The transport the wrappers call (bridge.ts passes its `invoke`). */',
    'export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;',
    '',
  ];
  for (const record of [...list.records].sort((a, b) => a.name.localeCompare(b.name))) {
    lines.push(`export interface ${record.name} {`);
    for (const field of record.fields) lines.push(fieldLine(field, written.has(record.name), record.absent));
    lines.push('}', '');
  }
  lines.push('/** One typed function per back-end command, keyed by the command name. */');
  lines.push('export function contractCommands(invoke: Invoke) {');
  lines.push('  return {');
  for (const command of [...list.commands].sort((a, b) => a.name.localeCompare(b.name))) lines.push(wrapper(command));
  lines.push('  };', '}', '');
  lines.push('/** Every event the back end sends, by name, with its payload. */');
  lines.push('export interface HostEvents {');
  for (const event of [...list.events].sort((a, b) => a.name.localeCompare(b.name)))
    lines.push(`  ${JSON.stringify(event.name)}: ${tsType(event.payload)};`);
  lines.push('}', '');
  lines.push('export type HostEventName = keyof HostEvents;', '');
  lines.push("/** The host's own subscription, which the typed `listen` calls (bridge.ts passes its own). */");
  lines.push(
    'export type Subscribe = (event: string, handler: (payload: unknown) => void) => Promise<() => void>;',
    '',
  );
  lines.push("/** Subscribes to one event by name; the handler is typed by that event's payload. */");
  lines.push('export function contractListen(subscribe: Subscribe) {');
  lines.push('  return <E extends HostEventName>(event: E, handler: (payload: HostEvents[E]) => void) =>');
  lines.push('    subscribe(event, (payload) => handler(payload as HostEvents[E]));');
  lines.push('}', '');
  return lines.join('\n');
}

export function readList({ binary = DEFAULT_BINARY, listFile } = {}) {
  const text = listFile
    ? readFileSync(listFile, 'utf8')
    : execFileSync(binary, ['--list-commands'], { encoding: 'utf8', timeout: 60000 });
  return JSON.parse(text);
}

function main(argv) {
  const opt = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
  };
  const text = generate(readList({ binary: opt('--binary') ?? DEFAULT_BINARY, listFile: opt('--list') }));
  const current = existsSync(OUTPUT) ? readFileSync(OUTPUT, 'utf8') : null;
  if (argv.includes('--check')) {
    if (current !== text) {
      console.error(`${OUTPUT} is stale: run \`npm run gen:contract\` in frontend/ and commit it`);
      process.exit(1);
    }
    return;
  }
  if (current === text) return;
  writeFileSync(OUTPUT, text);
  console.log(`${relative(process.cwd(), OUTPUT)} updated from the command list`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
