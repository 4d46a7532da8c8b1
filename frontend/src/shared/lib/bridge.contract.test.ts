// Ties the page's calls to the back end's registry: every function of the bridge and of the
// plugin modules beside it is driven through the fake host, and each (command, argument keys,
// argument values) it sends is checked against the command list the built program prints,
// types included. The generated contract (records and wrappers) must be what that list gives,
// so a field renamed in a C++ record fails here until the page is regenerated and follows.
// A renamed key or command then fails here instead of on a user's click.
//
// The back end's own answers are checked the same way: its tests call the commands on real
// folders, a real git repository, a real database and a real sshd, and write each answer into
// the folder MORIV_CONTRACT_SAMPLES names (else the build's contract-answers); every answer must
// have the listed answer type, key for key, and every record an answer can carry must come up.
// So are the events those tests saw (the recording sink writes them into its events/ folder):
// each payload must have the type listed for its event, key for key, so a renamed key of an
// emitted record fails here.
//
// The list comes from the file named by MORIV_COMMAND_LIST, else from running the built
// program with --list-commands; without either the check is skipped, unless
// MORIV_COMMAND_LIST_REQUIRED is set (the full test run sets it), which requires the answers too.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import {
  generate,
  OUTPUT,
  splitList,
  type CommandList,
  type ListedCommand,
  type ListedRecord,
  type ListedType,
} from '../../../scripts/gen-contract.mjs';
import * as appModule from './app';
import * as bridge from './bridge';
import * as dialogModule from './dialog';
import * as openerModule from './opener';
import * as pathModule from './path';
import * as updaterModule from './updater';
import * as windowModule from './window';

type CommandInfo = ListedCommand;

// The test run starts in the front end's folder, beside the build folder.
const BINARY = resolve(process.cwd(), '../build/src/moriv');

function loadCommandList(): { printed: CommandList | null; reason: string } {
  const file = process.env.MORIV_COMMAND_LIST;
  if (file) return { printed: JSON.parse(readFileSync(file, 'utf8')) as CommandList, reason: file };
  if (existsSync(BINARY)) {
    const out = execFileSync(BINARY, ['--list-commands'], { encoding: 'utf8', timeout: 60000 });
    return { printed: JSON.parse(out) as CommandList, reason: BINARY };
  }
  return { printed: null, reason: `no command list: MORIV_COMMAND_LIST unset and ${BINARY} not built` };
}

const { printed, reason } = loadCommandList();
const commandList: CommandInfo[] | null = printed ? printed.commands : null;
const required = !!process.env.MORIV_COMMAND_LIST_REQUIRED;

interface AnswerSample {
  command: string;
  args: Record<string, unknown>;
  answer: unknown;
  file: string;
}

function loadAnswerSamples(): { samples: AnswerSample[] | null; from: string } {
  const folder = process.env.MORIV_CONTRACT_SAMPLES || resolve(process.cwd(), '../build/contract-answers');
  const files = existsSync(folder) ? readdirSync(folder).filter((f) => f.endsWith('.json')) : [];
  if (files.length === 0) return { samples: null, from: `no answers in ${folder}: run the back-end tests` };
  const samples = files.flatMap((file) =>
    (JSON.parse(readFileSync(resolve(folder, file), 'utf8')) as AnswerSample[]).map((s) => ({ ...s, file })),
  );
  return { samples, from: folder };
}

const { samples: answerSamples, from: samplesFrom } = loadAnswerSamples();

interface EventSample {
  event: string;
  payload: unknown;
  file: string;
}

function loadEventSamples(): EventSample[] {
  const folder = resolve(
    process.env.MORIV_CONTRACT_SAMPLES || resolve(process.cwd(), '../build/contract-answers'),
    'events',
  );
  const files = existsSync(folder) ? readdirSync(folder).filter((f) => f.endsWith('.json')) : [];
  return files.flatMap((file) =>
    (JSON.parse(readFileSync(resolve(folder, file), 'utf8')) as Omit<EventSample, 'file'>[]).map((s) => ({
      ...s,
      file,
    })),
  );
}

const eventSamples = loadEventSamples();

// Events with a record payload that no back-end test sends through a recording sink yet (the
// updater's tests and a preview's ended web process have no sink); each leaves when one does.
const NOT_RECORDED_YET = new Set<string>(['updater://download-progress', 'preview://process-ended']);

// Commands the bridge already calls whose back end comes later. Each entry leaves this list
// when its command is registered; a registered command still listed here fails the test.
const NOT_BUILT_YET = new Set<string>([]);

// Exports that are the transport itself or pure helpers, not commands.
const NOT_COMMANDS = new Set<string>([
  'bridge.invoke',
  'bridge.listen',
  'bridge.terminalOutputStream',
  'bridge.currentWindowLabel',
  'window.onCloseRequested',
  'opener.isWebAddress',
]);

const bounds = { x: 1, y: 2, width: 300, height: 200 };
const sshConfig = { id: 'c1', name: 'box', host: 'h', port: 22, username: 'u', authMethod: 'key' };

// Argument lists per function: the fewest arguments, and every optional one given, so both
// shapes of the payload are checked. A function missing here fails the test.
const SAMPLES: Record<string, unknown[][]> = {
  'bridge.terminal.spawn': [[{}], [{ command: 'claude', cwd: '/p', shell: '/bin/sh', env: { A: '1' } }]],
  'bridge.terminal.write': [['term-0', 'ls\r']],
  'bridge.terminal.resize': [['term-0', 80, 24]],
  'bridge.terminal.close': [['term-0']],
  'bridge.terminal.ack': [['term-0', 4096]],
  'bridge.clipboard.writeText': [['copied text']],
  'bridge.fs.readDir': [['/p'], ['/p', 'c1']],
  'bridge.fs.readFile': [['/p/a'], ['/p/a', 'c1']],
  'bridge.fs.statFile': [['/p/a'], ['/p/a', 'c1']],
  'bridge.fs.writeFile': [
    ['/p/a', 'x'],
    ['/p/a', 'x', 'c1'],
  ],
  'bridge.fs.listProjectFiles': [['/p'], ['/p', 'c1']],
  'bridge.fs.startWatching': [['/p']],
  'bridge.fs.stopWatching': [[]],
  'bridge.git.getInfo': [['/p'], ['/p', 'c1']],
  'bridge.git.getStats': [['/p'], ['/p', 'c1']],
  'bridge.git.stage': [
    ['/p', ['a']],
    ['/p', ['a'], 'c1'],
  ],
  'bridge.git.unstage': [
    ['/p', ['a']],
    ['/p', ['a'], 'c1'],
  ],
  'bridge.git.stageAll': [['/p'], ['/p', 'c1']],
  'bridge.git.unstageAll': [['/p'], ['/p', 'c1']],
  'bridge.git.commit': [
    ['/p', 'msg'],
    ['/p', 'msg', 'c1'],
  ],
  'bridge.git.diff': [
    ['/p', 'a', true],
    ['/p', 'a', false, 'c1'],
  ],
  'bridge.preview.navigate': [['http://localhost:3000', bounds]],
  'bridge.preview.resize': [[bounds]],
  'bridge.preview.reload': [[]],
  'bridge.preview.executeJs': [['1']],
  'bridge.preview.click': [['#a']],
  'bridge.preview.fill': [['#a', 'v']],
  'bridge.preview.hover': [['#a']],
  'bridge.preview.inspect': [['#a']],
  'bridge.preview.snapshot': [[]],
  'bridge.preview.setColorScheme': [['dark']],
  'bridge.preview.screenshot': [[]],
  'bridge.preview.copyImage': [['data:image/png;base64,AAAA']],
  'bridge.preview.destroy': [[]],
  'bridge.preview.startServer': [[{ name: 'n', command: 'npm', args: [] }]],
  'bridge.preview.stopServer': [['server-0']],
  'bridge.preview.listServers': [[]],
  'bridge.preview.serverLogs': [['server-0'], ['server-0', 'error', 'x']],
  'bridge.cli.detectTools': [[]],
  'bridge.cli.detectShell': [[]],
  'bridge.system.getOsLocale': [[]],
  'bridge.system.readLogTail': [[]],
  'bridge.db.projects.list': [[]],
  'bridge.db.projects.create': [['n', '/p']],
  'bridge.db.projects.touch': [['/p']],
  'bridge.db.projects.update': [['id', { name: 'x' }]],
  'bridge.db.projects.getOrCreate': [['n', '/p']],
  'bridge.db.settings.get': [['k']],
  'bridge.db.settings.set': [['k', 'v']],
  'bridge.db.settings.getAll': [[]],
  'bridge.db.sessions.list': [['p1']],
  'bridge.db.sessions.save': [
    [{ id: 'term-1', project_id: 'p1', label: 't', command: null, cwd: '/p', sort_order: 0 }],
  ],
  'bridge.db.sessions.close': [['term-1']],
  'bridge.db.sessions.closeAll': [['p1']],
  'bridge.db.history.search': [['ls'], ['ls', 'p1']],
  'bridge.db.history.recent': [[], ['p1', 5]],
  'bridge.db.history.add': [[{ project_id: 'p1', session_id: null, command: 'ls', cli_name: null }]],
  'bridge.db.snippets.list': [[], ['claude']],
  'bridge.db.snippets.create': [[{ title: 't', content: 'c' }]],
  'bridge.db.snippets.use': [['s1']],
  'bridge.db.launchConfigs.list': [[], ['p1']],
  'bridge.db.launchConfigs.create': [
    [{ cli_name: 'claude', profile_name: 'n', config: '{}' }],
    [{ cli_name: 'claude', profile_name: 'n', config: '{}', is_default: true, project_id: 'p1' }],
  ],
  'bridge.db.launchConfigs.update': [['l1', { profile_name: 'x' }]],
  'bridge.db.launchConfigs.delete': [['l1']],
  'bridge.chat.send': [
    ['claude', 'hi'],
    ['claude', 'hi', '/p'],
  ],
  'bridge.chat.stop': [[]],
  'bridge.chat.loadHistory': [['p1'], ['p1', 10]],
  'bridge.chat.saveMessage': [[{ id: 'm1', project_id: 'p1', role: 'user', content: 'hi', provider: 'claude' }]],
  'bridge.chat.clearHistory': [['p1']],
  'bridge.academy.navigate': [
    ['https://a', bounds],
    ['https://a', bounds, { access_token: 't' }],
  ],
  'bridge.academy.resize': [[bounds]],
  'bridge.academy.reload': [[]],
  'bridge.academy.executeJs': [['1']],
  'bridge.academy.destroy': [[]],
  'bridge.credentials.read': [['supabase_k']],
  'bridge.credentials.write': [['supabase_k', 'v']],
  'bridge.credentials.delete': [['supabase_k']],
  'bridge.ssh.connect': [[sshConfig], [sshConfig, 'pw'], [sshConfig, null, 'SHA256:abc']],
  'bridge.ssh.disconnect': [['c1']],
  'bridge.ssh.listConnections': [[]],
  'bridge.ssh.testConnection': [[sshConfig], [sshConfig, 'pw'], [sshConfig, null, 'SHA256:abc']],
  'bridge.ssh.connectionStatus': [['c1']],
  'bridge.ssh.spawnTerminal': [['c1'], ['c1', 80, 24]],
  'bridge.ssh.write': [['ssh-0', 'x']],
  'bridge.ssh.resize': [['ssh-0', 80, 24]],
  'bridge.ssh.closeTerminal': [['ssh-0']],
  'bridge.ssh.ackOutput': [['ssh-term-0', 4096]],
  'bridge.ssh.startForward': [
    ['c1', 8080, 3000],
    ['c1', 8080, 3000, 'db.local'],
  ],
  'bridge.ssh.stopForward': [['pf-c1-8080-3000']],
  'bridge.ssh.listForwards': [[]],
  'bridge.ssh.listKeyFiles': [[]],
  'bridge.ssh.savedConnections.list': [[]],
  'bridge.ssh.savedConnections.save': [[sshConfig]],
  'bridge.ssh.savedConnections.delete': [['c1']],
  'bridge.ssh.portForwards.list': [['c1']],
  'bridge.ssh.portForwards.save': [
    [{ connectionId: 'c1', localPort: 8080, remoteHost: 'localhost', remotePort: 3000 }],
  ],
  'bridge.ssh.portForwards.delete': [['pf1']],
  'app.getAppVersion': [[]],
  'dialog.openDialog': [
    [{ directory: true, multiple: false }],
    [{ directory: false, multiple: true, title: 't', defaultPath: '/p' }],
  ],
  'dialog.pickFolder': [['t'], ['t', '/p']],
  'opener.openUrl': [['https://example.com']],
  'path.homeDir': [[]],
  'window.showWindow': [['main']],
  'window.closeWindow': [['splash']],
  'window.destroyWindow': [['main']],
  'window.getAllWindowLabels': [[]],
  'window.startDragging': [[], ['main']],
  'window.toggleMaximize': [[], ['main']],
  'window.showCurrentWindow': [[]],
  'window.closeWindowByLabel': [['splash']],
  'updater.checkUpdate': [[]],
  'updater.downloadUpdate': [[1, () => {}]],
  'updater.installDownloadedUpdate': [[1]],
  'updater.relaunch': [[]],
};

type Fn = (...args: unknown[]) => unknown;

// Every function reachable from a module's exports, by dotted path.
function functionsOf(prefix: string, value: unknown, out: [string, Fn][] = []): [string, Fn][] {
  if (typeof value === 'function') out.push([prefix, value as Fn]);
  else if (value && typeof value === 'object')
    for (const [key, inner] of Object.entries(value)) functionsOf(`${prefix}.${key}`, inner, out);
  return out;
}

const MODULES: [string, unknown][] = [
  ['bridge', bridge],
  ['app', appModule],
  ['dialog', dialogModule],
  ['opener', openerModule],
  ['path', pathModule],
  ['updater', updaterModule],
  ['window', windowModule],
];

const INTEGERS: Record<string, [number, number]> = {
  u8: [0, 2 ** 8 - 1],
  u16: [0, 2 ** 16 - 1],
  u32: [0, 2 ** 32 - 1],
  u64: [0, Number.MAX_SAFE_INTEGER],
  i8: [-(2 ** 7), 2 ** 7 - 1],
  i16: [-(2 ** 15), 2 ** 15 - 1],
  i32: [-(2 ** 31), 2 ** 31 - 1],
  i64: [Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
};

interface Check {
  records: Map<string, ListedRecord>;
  /** answers: a record's key that its description does not list is a fault too */
  exact?: boolean;
  /** collects the records a value held */
  met?: Set<string>;
}

/** Where a value does not have a listed type, as the back end's decoder would refuse it. */
function mismatches(value: unknown, type: ListedType, check: Check, at: string): string[] {
  if (typeof type === 'string') {
    const ok =
      type === 'json' ||
      (type === 'string' && typeof value === 'string') ||
      (type === 'bool' && typeof value === 'boolean') ||
      (type === 'null' && value === null) ||
      ((type === 'f32' || type === 'f64') && typeof value === 'number') ||
      (type in INTEGERS &&
        Number.isInteger(value) &&
        (value as number) >= INTEGERS[type][0] &&
        (value as number) <= INTEGERS[type][1]);
    return ok ? [] : [`${at}: ${JSON.stringify(value)} is not ${type}`];
  }
  if ('optional' in type)
    return value === null || value === undefined ? [] : mismatches(value, type.optional, check, at);
  if ('array' in type) {
    if (!Array.isArray(value)) return [`${at}: ${JSON.stringify(value)} is not an array`];
    return value.flatMap((v, i) => mismatches(v, type.array, check, `${at}[${i}]`));
  }
  const isObject = typeof value === 'object' && value !== null && !Array.isArray(value);
  if ('map' in type) {
    if (!isObject) return [`${at}: ${JSON.stringify(value)} is not a map`];
    return Object.entries(value).flatMap(([k, v]) => mismatches(v, type.map, check, `${at}.${k}`));
  }
  if ('enum' in type)
    return type.enum.includes(value as string)
      ? []
      : [`${at}: ${JSON.stringify(value)} is not one of ${type.enum.join(', ')}`];
  const record = check.records.get(type.record);
  if (!record) return [`${at}: record ${type.record} is not listed`];
  if (!isObject) return [`${at}: ${JSON.stringify(value)} is not a ${record.name}`];
  check.met?.add(record.name);
  const obj = value as Record<string, unknown>;
  const undeclared = check.exact
    ? Object.keys(obj)
        .filter((k) => !record.fields.some((f) => f.key === k))
        .map((k) => `${at}: ${record.name} has undeclared field "${k}"`)
    : [];
  return undeclared.concat(
    record.fields.flatMap((f) => {
      if (!(f.key in obj) || obj[f.key] === undefined)
        return f.optional ? [] : [`${at}: ${record.name} lacks required field "${f.key}"`];
      return mismatches(obj[f.key], f.optional ? { optional: f.type } : f.type, check, `${at}.${f.key}`);
    }),
  );
}

describe('argument check against listed types', () => {
  const records = new Map<string, ListedRecord>([
    [
      'Forward',
      {
        name: 'Forward',
        absent: 'null',
        fields: [
          { key: 'localPort', type: 'u16', optional: false },
          { key: 'remoteHost', type: 'string', optional: true },
        ],
      },
    ],
  ]);
  it.each<[unknown, ListedType, number, boolean?]>([
    ['x', 'string', 0],
    [3, 'string', 1],
    [70000, 'u16', 1],
    [-1, 'u32', 1],
    [1.5, 'i64', 1],
    [1.5, 'f64', 0],
    [null, { optional: 'bool' }, 0],
    [[1, 'a'], { array: 'i32' }, 1],
    [{ a: '1', b: 2 }, { map: 'string' }, 1],
    [{ localPort: 8080 }, { record: 'Forward' }, 0],
    [{ localport: 8080, remoteHost: null }, { record: 'Forward' }, 1],
    [{ localPort: '8080', remoteHost: 5 }, { record: 'Forward' }, 2],
    [{ localPort: 8080, localport: 1 }, { record: 'Forward' }, 0],
    [{ localPort: 8080, localport: 1 }, { record: 'Forward' }, 1, true],
    ['agent', { enum: ['key', 'agent'] }, 0],
    ['Agent', { enum: ['key', 'agent'] }, 1],
  ])('%j as %j: %i faults (exact: %s)', (value, type, faults, exact) => {
    expect(mismatches(value, type, { records, exact }, 'v')).toHaveLength(faults);
  });
});

interface Sent {
  fn: string;
  cmd: string;
  args: Record<string, unknown>;
}

describe.skipIf(!commandList && !required)(`bridge contract with the registered commands (${reason})`, () => {
  const byName = new Map<string, CommandInfo>();
  const sent: Sent[] = [];
  const silent: string[] = [];
  const functions = MODULES.flatMap(([name, mod]) => functionsOf(name, mod)).filter(
    ([path]) => !NOT_COMMANDS.has(path),
  );

  beforeAll(async () => {
    if (!commandList) throw new Error(reason);
    for (const c of commandList) byName.set(c.name, c);
    vi.useFakeTimers();
    fakeHost.reset();
    fakeHost.on('plugin:window|get_all_windows', () => ['main', 'splash']);
    for (const [path, fn] of functions) {
      for (const args of SAMPLES[path] ?? []) {
        const before = fakeHost.calls.length;
        Promise.resolve(fn(...args)).catch(() => {});
        // Functions that subscribe before calling, or ask the host first, send on later turns.
        await vi.advanceTimersByTimeAsync(0);
        const calls = fakeHost.calls.slice(before);
        if (calls.length === 0) silent.push(`${path}(${JSON.stringify(args).slice(1, -1)})`);
        for (const call of calls) sent.push({ fn: path, cmd: call.cmd, args: call.args ?? {} });
      }
    }
    // Lets the event waits time out, so nothing outlives the test.
    await vi.runAllTimersAsync();
  });

  afterAll(() => {
    vi.useRealTimers();
    fakeHost.reset();
  });

  it('has sample arguments for every bridge and plugin function, and each sends a command', () => {
    const unsampled = functions.map(([path]) => path).filter((path) => !(path in SAMPLES));
    expect(unsampled, 'add sample arguments to SAMPLES').toEqual([]);
    const stale = Object.keys(SAMPLES).filter((path) => !functions.some(([p]) => p === path));
    expect(stale, 'SAMPLES names functions that no longer exist').toEqual([]);
    expect(silent, 'these calls sent no command').toEqual([]);
  });

  it('sends only registered commands, apart from the explicit not-built-yet list', () => {
    const unknown = [
      ...new Set(sent.filter((s) => !byName.has(s.cmd) && !NOT_BUILT_YET.has(s.cmd)).map((s) => `${s.fn} -> ${s.cmd}`)),
    ];
    expect(unknown, 'the back end has no such command').toEqual([]);
    const landed = [...NOT_BUILT_YET].filter((cmd) => byName.has(cmd));
    expect(landed, 'registered now: remove from NOT_BUILT_YET').toEqual([]);
    const unused = [...NOT_BUILT_YET].filter((cmd) => !sent.some((s) => s.cmd === cmd));
    expect(unused, 'the bridge no longer sends these: remove from NOT_BUILT_YET').toEqual([]);
  });

  it('sends every argument value of the type the command declares', () => {
    const records = new Map(splitList(printed ?? { commands: [], events: [] }).records.map((r) => [r.name, r]));
    const faults = sent.flatMap((s) => {
      const info = byName.get(s.cmd);
      if (!info) return [];
      return Object.entries(s.args).flatMap(([key, value]) =>
        key in info.args ? mismatches(value, info.args[key], { records }, `${s.fn} -> ${s.cmd}: ${key}`) : [],
      );
    });
    expect(faults).toEqual([]);
  });

  it('has the generated records and wrappers the command list gives (npm run gen:contract)', () => {
    expect(readFileSync(OUTPUT, 'utf8')).toBe(generate(printed ?? { commands: [], events: [] }));
  });

  it('sends each registered command exactly its declared keys, every required one with a value', () => {
    const faults: string[] = [];
    for (const s of sent) {
      const info = byName.get(s.cmd);
      if (!info) continue;
      const keys = Object.keys(s.args);
      for (const key of keys)
        if (!info.keys.includes(key)) faults.push(`${s.fn} -> ${s.cmd}: sends undeclared key "${key}"`);
      for (const key of info.keys) {
        if (info.optional.includes(key)) continue;
        if (!keys.includes(key)) faults.push(`${s.fn} -> ${s.cmd}: lacks required key "${key}"`);
        else if (s.args[key] === null || s.args[key] === undefined)
          faults.push(`${s.fn} -> ${s.cmd}: sends no value for required key "${key}"`);
      }
    }
    expect(faults).toEqual([]);
  });
});

// The records an answer type names, with the records inside them.
function recordsOf(type: ListedType, records: Map<string, ListedRecord>, out = new Set<string>()): Set<string> {
  if (typeof type === 'string') return out;
  if ('record' in type) {
    if (out.has(type.record)) return out;
    out.add(type.record);
    for (const f of records.get(type.record)?.fields ?? []) recordsOf(f.type, records, out);
    return out;
  }
  for (const inner of [
    'optional' in type ? type.optional : null,
    'array' in type ? type.array : null,
    'map' in type ? type.map : null,
  ])
    if (inner) recordsOf(inner, records, out);
  return out;
}

describe.skipIf((!commandList || !answerSamples) && !required)(`the back end's real answers (${samplesFrom})`, () => {
  const list = commandList ?? [];
  const records = new Map(splitList(printed ?? { commands: [], events: [] }).records.map((r) => [r.name, r]));
  const byName = new Map(list.map((c) => [c.name, c]));
  const met = new Set<string>();

  it('each has the answer type its command lists, key for key', () => {
    if (!commandList) throw new Error(reason);
    if (!answerSamples) throw new Error(samplesFrom);
    const faults = answerSamples.flatMap((s) => {
      const info = byName.get(s.command);
      if (!info) return [`${s.file}: ${s.command} is not a registered command`];
      return mismatches(s.answer, info.answer, { records, exact: true, met }, `${s.file}: ${s.command}`);
    });
    expect(faults).toEqual([]);
  });

  it('come with every record an answer can carry', () => {
    const carried = new Set(list.flatMap((c) => [...recordsOf(c.answer, records)]));
    expect([...carried].filter((r) => !met.has(r)).sort(), 'no collected answer holds these').toEqual([]);
  });
});

describe.skipIf((!printed || eventSamples.length === 0) && !required)(
  `the events the back-end tests saw (${samplesFrom})`,
  () => {
    const list = printed ?? { commands: [], events: [] };
    const records = new Map(splitList(list).records.map((r) => [r.name, r]));
    const byName = new Map(list.events.map((e) => [e.name, e]));

    it('each has the payload type its event lists, key for key', () => {
      if (!printed) throw new Error(reason);
      expect(eventSamples.length, 'no event samples: run the back-end tests').toBeGreaterThan(0);
      const faults = eventSamples.flatMap((s) => {
        const info = byName.get(s.event);
        if (!info) return [`${s.file}: ${s.event} is not a listed event`];
        return mismatches(s.payload, info.payload, { records, exact: true }, `${s.file}: ${s.event}`);
      });
      expect(faults).toEqual([]);
    });

    it('come with every event whose payload is a record, apart from the explicit list', () => {
      const seen = new Set(eventSamples.map((s) => s.event));
      const carrying = list.events.filter((e) => typeof e.payload === 'object' && 'record' in e.payload);
      const missing = carrying.filter((e) => !seen.has(e.name) && !NOT_RECORDED_YET.has(e.name)).map((e) => e.name);
      expect(missing, 'no back-end test sends these').toEqual([]);
      const recorded = [...NOT_RECORDED_YET].filter((name) => seen.has(name));
      expect(recorded, 'recorded now: remove from NOT_RECORDED_YET').toEqual([]);
    });
  },
);
