import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster, toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import type { ConsoleEntry, ConsoleLevel, InspectResult, NetworkEntry } from '@/shared/lib/types';
import {
  VIEWPORT_SIZES,
  compactSelector,
  extractPath,
  formatArgs,
  formatDuration,
  formatSize,
  isLongText,
  normalizeAddress,
} from './lib/format';
import { PreviewPanel } from './components/PreviewPanel';
import { SHOWN_SERVER_LINES, serverConfigFor } from './components/PreviewEmptyState';
import { pngBlob } from './lib/clipboard';
import { PICKER_ON, PICK_PREFIX } from './lib/picker';
import { ConsolePanel } from './components/ConsolePanel';
import { NetworkPanel } from './components/NetworkPanel';
import { InspectOverlay } from './components/InspectOverlay';

const s = () => useAppStore.getState();
let n = 0;
const entry = (level: ConsoleLevel, ...args: unknown[]): ConsoleEntry => ({
  id: `console-${n++}`,
  level,
  args,
  timestamp: 0,
});
const request = (over: Partial<NetworkEntry> = {}): NetworkEntry => ({
  id: `net-${n++}`,
  method: 'get',
  url: 'http://127.0.0.1:3000/api/items?x=1',
  status: 200,
  statusText: 'OK',
  type: 'fetch',
  startTime: 0,
  duration: 12,
  responseSize: 10,
  error: null,
  ...over,
});

afterEach(() => vi.useRealTimers());

describe('address rules', () => {
  it.each([
    ['localhost:3000', 'http://localhost:3000'],
    ['  127.0.0.1:8080/app  ', 'http://127.0.0.1:8080/app'],
    ['example.org', 'http://example.org'],
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['HTTP://localhost:5173', 'HTTP://localhost:5173'],
    ['', null],
    ['   ', null],
    ['file:///etc/passwd', null],
    ['javascript://alert(1)', null],
    ['ftp://example.org', null],
    ['two words', null],
    ['http://', null],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeAddress(input)).toBe(expected);
  });

  it('navigates the typed address, with http:// added, and refuses a non-web one', async () => {
    s().setPreviewUrl('http://localhost:1');
    render(<PreviewPanel />);
    const field = screen.getByTestId('preview-address');
    await userEvent.clear(field);
    await userEvent.type(field, 'localhost:4000/x{Enter}');
    expect(s().previewUrl).toBe('http://localhost:4000/x');
    await vi.waitFor(() =>
      expect(fakeHost.callsTo('preview_navigate').map((c) => c.args?.url)).toContain('http://localhost:4000/x'),
    );
    await userEvent.clear(field);
    await userEvent.type(field, 'file:///etc/passwd{Enter}');
    expect(s().previewUrl).toBe('http://localhost:4000/x');
    expect(field).toHaveAttribute('aria-invalid', 'true');
  });
});

describe('preview slice', () => {
  it('keeps the newest 500 console and network entries', () => {
    for (let i = 0; i < 501; i++) s().pushConsoleEntry({ ...entry('log', i), id: `c${i}` });
    for (let i = 0; i < 502; i++) s().pushNetworkEntry({ ...request(), id: `n${i}` });
    expect(s().consoleLogs).toHaveLength(500);
    expect(s().consoleLogs[0].id).toBe('c1');
    expect(s().consoleLogs[499].id).toBe('c500');
    expect(s().networkEntries).toHaveLength(500);
    expect(s().networkEntries[0].id).toBe('n2');
    expect([s().consoleDropped, s().networkDropped]).toEqual([1, 2]);
    s().clearConsole();
    s().clearNetwork();
    expect(s().consoleLogs).toEqual([]);
    expect(s().networkEntries).toEqual([]);
    expect([s().consoleDropped, s().networkDropped]).toEqual([0, 0]);
  });

  it("another page's devtools start with nothing dropped", () => {
    s().setPreviewUrl('http://localhost:3000/');
    for (let i = 0; i < 503; i++) s().pushConsoleEntry(entry('log', i));
    for (let i = 0; i < 504; i++) s().pushNetworkEntry(request());
    expect([s().consoleDropped, s().networkDropped]).toEqual([3, 4]);
    s().setPreviewUrl('http://localhost:3000/other');
    expect([s().consoleDropped, s().networkDropped]).toEqual([3, 4]);
    s().setPreviewUrl('http://localhost:5173/');
    expect([s().consoleDropped, s().networkDropped]).toEqual([0, 0]);
  });

  it('runs the server states: start, ready for its own id only, stop; a failed start goes back to idle', async () => {
    fakeHost.on('preview_start_server', () => 'server-7');
    fakeHost.on('preview_list_servers', () => [
      { id: 'server-7', name: 'dev', port: null, status: 'starting', started_at: 1 },
    ]);
    await s().startServer({ name: 'dev', command: 'npm', args: ['run', 'dev'] });
    expect(s().serverId).toBe('server-7');
    expect(s().serverStatus).toBe('starting');
    expect(s().servers).toHaveLength(1);
    s().setServerReady('server-other', 9999);
    expect(s().serverStatus).toBe('starting');
    expect(s().previewUrl).toBeNull();
    s().setServerReady('server-7', 5173);
    expect(s().serverStatus).toBe('running');
    expect(s().previewUrl).toBe('http://localhost:5173');
    s().setServerStopped('server-other');
    expect(s().serverStatus).toBe('running');
    await s().stopServer();
    expect(fakeHost.callsTo('preview_stop_server')[0].args).toEqual({ id: 'server-7' });
    expect(s().serverStatus).toBe('stopped');

    fakeHost.on('preview_start_server', () => {
      throw 'spawn failed';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await s().startServer({ name: 'dev', command: 'nope', args: [] });
    expect(s().serverStatus).toBe('idle');
  });

  it.each([
    ['exited', { port: null, status: 'stopped' }, 'stopped', null],
    ['listening', { port: 8123, status: 'running' }, 'running', 'http://localhost:8123'],
    ['still starting', { port: null, status: 'starting' }, 'starting', null],
  ])('a server already %s when its id arrives takes that state from the list', async (_, listed, status, url) => {
    fakeHost.on('preview_start_server', () => 'server-3');
    fakeHost.on('preview_list_servers', () => [
      { id: 'server-2', name: 'old', port: 9000, status: 'running', started_at: 1 },
      { id: 'server-3', name: 'dev', started_at: 2, ...listed },
    ]);
    await s().startServer({ name: 'dev', command: 'false', args: [] });
    expect(s()).toMatchObject({ serverId: 'server-3', serverStatus: status, previewUrl: url });
  });

  it('makes no stop call without a server', async () => {
    await s().stopServer();
    expect(fakeHost.callsTo('preview_stop_server')).toHaveLength(0);
  });

  it('holds the view off-screen during a drag and applies the last bounds on the frame after it', async () => {
    vi.useFakeTimers();
    s().setPanelDragging(true);
    s().updateWebviewBounds({ x: 1, y: 2, width: 3, height: 4 });
    s().updateWebviewBounds({ x: 10, y: 20, width: 30, height: 40 });
    expect(fakeHost.callsTo('preview_resize').map((c) => c.args?.bounds)).toEqual([
      { x: -9999, y: -9999, width: 0, height: 0 },
    ]);
    s().setPanelDragging(false);
    expect(fakeHost.callsTo('preview_resize')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(fakeHost.callsTo('preview_resize').at(-1)?.args?.bounds).toEqual({ x: 10, y: 20, width: 30, height: 40 });
  });

  it('closing resets the colour scheme to dark without telling the page', () => {
    s().setPreviewUrl('http://localhost:1');
    s().setColorScheme('light');
    expect(fakeHost.callsTo('preview_set_color_scheme')).toHaveLength(1);
    s().destroyWebview();
    expect(s().colorScheme).toBe('dark');
    expect(s().previewUrl).toBeNull();
    expect(fakeHost.callsTo('preview_set_color_scheme')).toHaveLength(1);
    expect(fakeHost.callsTo('preview_destroy')).toHaveLength(1);
  });
});

describe('devtools of one page at a time', () => {
  const fill = (tag: string) => {
    s().pushConsoleEntry(entry('error', tag));
    s().pushNetworkEntry(request({ url: `${tag}/x` }));
    s().setInspectResult({ tagName: 'p', id: tag, className: null } as InspectResult);
  };
  const held = () => ({
    console: s().consoleLogs.map((e) => e.args[0]),
    network: s().networkEntries.map((e) => e.url),
    inspect: s().inspectResult?.id ?? null,
  });

  it.each([
    // [what happens, kept?, the change]
    ['a reload of the same page (the palette adds ?_r=)', true, () => s().setPreviewUrl('http://localhost:5173/?_r=1')],
    ['another path of the same origin', true, () => s().setPreviewUrl('http://localhost:5173/about')],
    [
      'the close button, then the same server again',
      true,
      () => {
        s().destroyWebview();
        s().setPreviewUrl('http://localhost:5173/');
      },
    ],
    ['another project opened (no address)', false, () => s().setPreviewUrl(null)],
    ['another port', false, () => s().setPreviewUrl('http://localhost:3000/')],
    ['another host for the same port', false, () => s().setPreviewUrl('http://127.0.0.1:5173/')],
    [
      'the close button, then another server',
      false,
      () => {
        s().destroyWebview();
        s().setPreviewUrl('http://localhost:8080/');
      },
    ],
  ])('after %s the entries are kept: %s', (_name, kept, change) => {
    s().setPreviewUrl('http://localhost:5173/');
    fill('first');
    change();
    expect(held()).toEqual(
      kept
        ? { console: ['first'], network: ['first/x'], inspect: 'first' }
        : { console: [], network: [], inspect: null },
    );
  });

  it('a server of the panel that becomes ready at another origin starts empty, and the next page logs alone', async () => {
    fakeHost.on('preview_start_server', () => 'server-1');
    fakeHost.on('preview_list_servers', () => []);
    s().setPreviewUrl('http://localhost:5173/');
    fill('first');
    await s().startServer({ name: 'dev', command: 'python3', args: [] });
    s().setServerReady('server-1', 8765);
    expect(held()).toEqual({ console: [], network: [], inspect: null });
    fill('second');
    expect(held()).toEqual({ console: ['second'], network: ['second/x'], inspect: 'second' });
  });

  it("no address takes the last project's page away, so it logs nothing into the next one", () => {
    s().setPreviewUrl('http://localhost:5173/');
    s().setWebviewReady(true, 'http://localhost:5173/');
    s().setPreviewUrl(null);
    expect(fakeHost.callsTo('preview_destroy')).toHaveLength(1);
    expect(s()).toMatchObject({ webviewReady: false, webviewUrl: null });
  });
});

describe('the native view across mode switches', () => {
  const BOX = { x: 10, y: 20, width: 300, height: 200 };
  const OFF = { x: -9999, y: -9999, width: 0, height: 0 };
  function measured() {
    return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const r = this.isConnected ? BOX : { x: 0, y: 0, width: 0, height: 0 };
      return { ...r, top: r.y, left: r.x, right: r.x + r.width, bottom: r.y + r.height, toJSON: () => r } as DOMRect;
    });
  }
  const lastResize = () => fakeHost.callsTo('preview_resize').at(-1)?.args?.bounds;

  it('a learning screen hides the view and the way back shows it again, with no new load', async () => {
    const spy = measured();
    s().setPreviewUrl('http://localhost:1/');
    const first = render(<PreviewPanel />);
    await vi.waitFor(() => expect(s().webviewReady).toBe(true));
    await vi.waitFor(() => expect(lastResize()).toEqual(BOX));
    // The shell leaves the workspace: the mode changes, then the panel goes.
    act(() => s().setAppMode('home'));
    first.unmount();
    expect(lastResize()).toEqual(OFF);
    act(() => s().setAppMode('developer'));
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(lastResize()).toEqual(BOX));
    expect(fakeHost.callsTo('preview_destroy')).toHaveLength(0);
    expect(fakeHost.callsTo('preview_navigate')).toHaveLength(1);
    spy.mockRestore();
  });

  it('a panel kept in the page while a learning screen shows puts the view out of sight', async () => {
    const spy = measured();
    s().setPreviewUrl('http://localhost:1/');
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(lastResize()).toEqual(BOX));
    act(() => s().setAppMode('feed'));
    expect(lastResize()).toEqual(OFF);
    act(() => s().setAppMode('developer'));
    expect(lastResize()).toEqual(BOX);
    spy.mockRestore();
  });

  it('hiding the preview column in the workspace still ends the view, and showing it loads the page anew', async () => {
    s().setPreviewUrl('http://localhost:1/');
    const first = render(<PreviewPanel />);
    await vi.waitFor(() => expect(s().webviewReady).toBe(true));
    first.unmount();
    expect(fakeHost.callsTo('preview_destroy')).toHaveLength(1);
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(fakeHost.callsTo('preview_navigate')).toHaveLength(2));
  });
});

describe("the server's own output", () => {
  it.each([
    ['npm run dev', ['npm', 'run', 'dev']],
    ['  python3   -m http.server 8765 ', ['python3', '-m', 'http.server', '8765']],
    [
      `python3 -c 'import sys; print("boom: port in use"); sys.exit(1)'`,
      ['python3', '-c', 'import sys; print("boom: port in use"); sys.exit(1)'],
    ],
    [`node -e "console.log(\\"a b\\")"`, ['node', '-e', 'console.log("a b")']],
    [`echo a\\ b "" '$HOME'`, ['echo', 'a b', '', '$HOME']],
    ['npx vite --host "0.0.0.0', ['npx', 'vite', '--host', '0.0.0.0']],
  ])('%s runs as %j', (line, argv) => {
    const config = serverConfigFor(line, '/p');
    expect([config.command, ...config.args]).toEqual(argv);
  });

  const line = (message: string, level = 'info') => ({ timestamp: 1, level, message });

  it('shows the last lines of a server that ended, read again as it prints', async () => {
    let logs = [
      line('Traceback (most recent call last):'),
      line('OSError: [Errno 98] Address already in use', 'error'),
    ];
    fakeHost.on('preview_server_logs', () => logs);
    useAppStore.setState({ serverId: 'server-4', serverStatus: 'stopped' });
    render(<PreviewPanel />);
    const shown = () => screen.queryAllByTestId('server-output-line').map((e) => e.textContent);
    await vi.waitFor(() =>
      expect(shown()).toEqual(['Traceback (most recent call last):', 'OSError: [Errno 98] Address already in use']),
    );
    expect(screen.getAllByTestId('server-output-line')[1]).toHaveAttribute('data-level', 'error');
    expect(fakeHost.callsTo('preview_server_logs')[0].args).toEqual({ id: 'server-4', level: null, search: null });

    logs = Array.from({ length: 30 }, (_, i) => line(`line ${i}`));
    act(() => fakeHost.emit('preview://server-log', { id: 'server-other', entry: line('x') }));
    act(() => fakeHost.emit('preview://server-log', { id: 'server-4', entry: line('line 29') }));
    await vi.waitFor(() => expect(shown().at(-1)).toBe('line 29'));
    expect(shown()).toHaveLength(SHOWN_SERVER_LINES);
    expect(shown()[0]).toBe(`line ${30 - SHOWN_SERVER_LINES}`);
  });

  it('shows what a starting server prints while the panel waits for its address', async () => {
    fakeHost.on('preview_server_logs', () => [line('compiling...')]);
    useAppStore.setState({ serverId: 'server-5', serverStatus: 'starting' });
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(screen.getByTestId('server-output')).toHaveTextContent('compiling...'));
    expect(screen.getByTestId('preview-starting')).toContainElement(screen.getByTestId('server-output'));
  });

  it('a server that ends by itself while its page is shown says why above the page; the Stop button does not', async () => {
    fakeHost.on('preview_start_server', () => 'server-6');
    fakeHost.on('preview_list_servers', () => []);
    fakeHost.on('preview_server_logs', () => [line('Error: Cannot find module ./routes', 'error')]);
    render(<PreviewPanel />);
    await act(() => s().startServer({ name: 'dev', command: 'node', args: ['server.js'] }));
    act(() => s().setServerReady('server-6', 3000));
    expect(screen.getByTestId('preview-placeholder')).toBeInTheDocument();
    expect(screen.queryByTestId('server-ended')).toBeNull();
    act(() => s().setServerStopped('server-6'));
    await vi.waitFor(() =>
      expect(screen.getByTestId('server-ended')).toHaveTextContent(/The server stopped.*Cannot find module \.\/routes/),
    );
    expect(screen.getByTestId('preview-placeholder')).toBeInTheDocument();
    await userEvent.click(screen.getByTestId('server-ended-dismiss'));
    expect(screen.queryByTestId('server-ended')).toBeNull();

    await act(() => s().startServer({ name: 'dev', command: 'node', args: ['server.js'] }));
    act(() => s().setServerReady('server-6', 3000));
    await act(() => s().stopServer());
    expect(s().serverStatus).toBe('stopped');
    expect(screen.queryByTestId('server-ended')).toBeNull();
  });

  it('shows no output block before any server was started from the panel', () => {
    render(<PreviewPanel />);
    expect(screen.getByTestId('preview-empty')).toBeInTheDocument();
    expect(screen.queryByTestId('server-output')).toBeNull();
    expect(fakeHost.callsTo('preview_server_logs')).toHaveLength(0);
  });
});

describe('preview panel', () => {
  it('sizes the placeholder per viewport', async () => {
    s().setPreviewUrl('http://localhost:1');
    render(<PreviewPanel />);
    const box = screen.getByTestId('preview-placeholder');
    expect(box.style.width).toBe('100%');
    for (const v of ['tablet', 'mobile'] as const) {
      await userEvent.click(screen.getByTestId(`viewport-${v}`));
      expect(box.style.width).toBe(`${VIEWPORT_SIZES[v].width}px`);
      expect(box.style.maxHeight).toBe(`${VIEWPORT_SIZES[v].maxHeight}px`);
      expect(box.style.borderRadius).toBe(`${VIEWPORT_SIZES[v].radius}px`);
    }
    expect(VIEWPORT_SIZES.tablet).toMatchObject({ width: 768, maxHeight: 1024 });
    expect(VIEWPORT_SIZES.mobile).toMatchObject({ width: 390, maxHeight: 844 });
  });

  it('starts the typed dev server command in the project folder', async () => {
    useAppStore.setState({ projectPath: '/p' });
    render(<PreviewPanel />);
    const field = screen.getByTestId('server-command');
    await userEvent.clear(field);
    await userEvent.type(field, 'python3 -m http.server 0{Enter}');
    await vi.waitFor(() => expect(fakeHost.callsTo('preview_start_server')).toHaveLength(1));
    expect(fakeHost.callsTo('preview_start_server')[0].args).toEqual({
      config: { name: 'dev', command: 'python3', args: ['-m', 'http.server', '0'], cwd: '/p' },
    });
  });

  it('shows "9+" on the devtools badge with eleven errors, and 11 on the Console tab', () => {
    s().setPreviewUrl('http://localhost:1');
    s().setDevtoolsOpen(true);
    for (let i = 0; i < 11; i++) s().pushConsoleEntry(entry('error', 'e'));
    render(<PreviewPanel />);
    expect(screen.getByTestId('devtools-badge')).toHaveTextContent('9+');
    expect(screen.getByTestId('tab-console')).toHaveTextContent('Console11');
  });

  it('inspect turns on the inspect tab and opens devtools', async () => {
    s().setPreviewUrl('http://localhost:1');
    render(<PreviewPanel />);
    await userEvent.click(screen.getByTestId('inspect-toggle'));
    expect(s()).toMatchObject({ inspectMode: true, devtoolsOpen: true, devtoolsTab: 'inspect' });
    expect(screen.getByTestId('inspect-panel')).toHaveTextContent('Click an element to inspect it');
  });
});

describe('the native view across project switches, reloads and a stopped page', () => {
  // As a browser measures: a placeholder in the document has its box, a removed one has none.
  const BOX = { x: 10, y: 20, width: 300, height: 200 };
  function measured() {
    return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const r = this.isConnected ? BOX : { x: 0, y: 0, width: 0, height: 0 };
      return { ...r, top: r.y, left: r.x, right: r.x + r.width, bottom: r.y + r.height, toJSON: () => r } as DOMRect;
    });
  }
  const lastResize = () => fakeHost.callsTo('preview_resize').at(-1)?.args?.bounds;
  const navigated = (url: string) =>
    vi.waitFor(() => expect(fakeHost.callsTo('preview_navigate').map((c) => c.args?.url)).toContain(url));

  it.each([
    ['the project is switched while the panel stays', false],
    ['the project is closed and another opened, the panel made anew', true],
  ])('the view is laid on the new placeholder and follows window resizes when %s', async (_name, remount) => {
    const spy = measured();
    s().setPreviewUrl('http://localhost:1');
    const first = render(<PreviewPanel />);
    await navigated('http://localhost:1');
    await vi.waitFor(() => expect(s().webviewReady).toBe(true));
    act(() => s().setPreviewUrl(null));
    if (remount) {
      first.unmount();
      render(<PreviewPanel />);
    }
    act(() => s().setPreviewUrl('http://localhost:2'));
    await navigated('http://localhost:2');
    await vi.waitFor(() => expect(lastResize()).toEqual(BOX));
    fakeHost.calls = [];
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(lastResize()).toEqual(BOX);
    spy.mockRestore();
  });

  it('inspect mode installs its picker again in each page the preview loads', async () => {
    s().setPreviewUrl('http://localhost:1');
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(s().webviewReady).toBe(true));
    await userEvent.click(screen.getByTestId('inspect-toggle'));
    const pickers = () => fakeHost.callsTo('preview_execute_js').filter((c) => c.args?.expression === PICKER_ON).length;
    await vi.waitFor(() => expect(pickers()).toBe(1));
    act(() => fakeHost.emit('preview://page-loaded', null));
    expect(pickers()).toBe(2);
    // Picked in the reloaded page: the panel shows it.
    act(() =>
      fakeHost.emit('preview://inspect-result', {
        requestId: `${PICK_PREFIX}1`,
        data: {
          tagName: 'p',
          id: 'note',
          className: null,
          textContent: 'x',
          boundingBox: { x: 0, y: 0, width: 1, height: 1 },
          computedStyles: {},
        },
      }),
    );
    expect(screen.getByTestId('inspect-selector')).toHaveTextContent('p#note');
    await userEvent.click(screen.getByTestId('inspect-toggle'));
    act(() => fakeHost.emit('preview://page-loaded', null));
    expect(pickers()).toBe(2);
  });

  it('a page whose web process ended shows why, hides the view, and loads again from its button', async () => {
    const spy = measured();
    s().setPreviewUrl('http://localhost:1');
    render(<PreviewPanel />);
    await vi.waitFor(() => expect(s().webviewReady).toBe(true));
    act(() => fakeHost.emit('preview://process-ended', { reason: 'crashed' }));
    expect(screen.getByRole('alert')).toHaveTextContent('The preview page stopped: its web process crashed');
    expect(screen.queryByTestId('preview-placeholder')).toBeNull();
    expect(lastResize()).toEqual({ x: -9999, y: -9999, width: 0, height: 0 });
    await userEvent.click(screen.getByTestId('preview-stopped-reload'));
    expect(fakeHost.callsTo('preview_reload')).toHaveLength(1);
    await vi.waitFor(() => expect(screen.getByTestId('preview-placeholder')).toBeInTheDocument());
    await vi.waitFor(() => expect(lastResize()).toEqual(BOX));
    act(() => fakeHost.emit('preview://process-ended', { reason: 'memory' }));
    expect(screen.getByRole('alert')).toHaveTextContent('its web process ran out of memory');
    act(() => fakeHost.emit('preview://page-loaded', null));
    expect(screen.queryByRole('alert')).toBeNull();
    // A new address after an ended process shows the panel again at once.
    act(() => fakeHost.emit('preview://process-ended', { reason: 'crashed' }));
    act(() => s().setPreviewUrl('http://localhost:3'));
    await navigated('http://localhost:3');
    await vi.waitFor(() => expect(screen.getByTestId('preview-placeholder')).toBeInTheDocument());
    spy.mockRestore();
  });
});

describe('screenshot to the clipboard', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  it.each([
    ['a picture', PNG, null, PNG, 'Screenshot copied'],
    ['no picture', null, null, undefined, 'Screenshot failed'],
    ['a clipboard that refuses', PNG, 'no display', PNG, 'Screenshot failed'],
  ])('with %s', async (_, answer, copyError, copied, toastText) => {
    fakeHost.on('preview_screenshot', (args) => {
      setTimeout(() => fakeHost.emit('preview://screenshot-result', { requestId: args?.requestId, data: answer }));
      return null;
    });
    fakeHost.on('preview_copy_image', () => {
      if (copyError) throw copyError;
      return null;
    });
    s().setPreviewUrl('http://localhost:1');
    render(
      <>
        <PreviewPanel />
        <Toaster />
      </>,
    );
    await userEvent.click(screen.getByTestId('screenshot'));
    const shown = await screen.findByText(toastText);
    expect(shown.closest('[data-sonner-toast]')).not.toBeNull();
    expect(document.querySelectorAll('[data-sonner-toast]')).toHaveLength(1);
    expect(fakeHost.callsTo('preview_copy_image').map((c) => c.args?.dataUrl)).toEqual(copied ? [copied] : []);
    // The toaster's list outlives the render; the next case starts with none.
    act(() => void toast.dismiss());
    await vi.waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull());
  });

  it('decodes the picture itself, outside the app, and refuses what is no PNG', async () => {
    const blob = pngBlob('data:image/png;base64,iVBORw0KGgo=');
    expect(blob.type).toBe('image/png');
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect(() => pngBlob('data:text/html;base64,PGI+')).toThrow('not a PNG data URL');
  });
});

describe('console panel', () => {
  it('a new console or network entry draws only its own row, not the rows already shown', () => {
    // Each drawing of a row formats its arguments; an argument that counts being formatted shows it.
    let formatted = 0;
    const counted = { toJSON: () => (formatted++, { n: 1 }) };
    for (let i = 0; i < 50; i++) s().pushConsoleEntry(entry('log', counted, i));
    const requests: NetworkEntry[] = [];
    for (let i = 0; i < 50; i++) requests.push(request({ url: `http://127.0.0.1:3000/r${i}` }));
    let paths = 0;
    for (const r of requests) {
      const url = r.url;
      Object.defineProperty(r, 'url', { get: () => (paths++, url) });
      s().pushNetworkEntry(r);
    }
    render(
      <>
        <ConsolePanel />
        <NetworkPanel />
      </>,
    );
    expect(formatted).toBeGreaterThanOrEqual(50);
    expect(paths).toBeGreaterThanOrEqual(50);
    const [consoleBefore, networkBefore] = [formatted, paths];
    act(() => {
      for (let i = 0; i < 10; i++) {
        s().pushConsoleEntry(entry('log', 'new', i));
        s().pushNetworkEntry(request());
      }
    });
    expect(screen.getAllByTestId('console-row')).toHaveLength(60);
    expect(screen.getAllByTestId('network-row')).toHaveLength(60);
    expect(formatted).toBe(consoleBefore);
    expect(paths).toBe(networkBefore);
  });

  it('joins arguments the way the agent sends them, and shows trace as a plain log', () => {
    expect(formatArgs([null, '__undefined__', 3, true, { __type: 'Error', message: 'boom' }])).toBe(
      'null undefined 3 true boom',
    );
    s().pushConsoleEntry(entry('log', 'x'));
    render(<ConsolePanel />);
    expect(screen.getByTestId('console-badge')).toHaveTextContent('');
  });

  it('folds a text above 200 characters or with a line break', () => {
    expect(isLongText('a'.repeat(200))).toBe(false);
    expect(isLongText('a'.repeat(201))).toBe(true);
    expect(isLongText('a\nb')).toBe(true);
    s().pushConsoleEntry(entry('log', 'a'.repeat(201)));
    s().pushConsoleEntry(entry('log', 'b'.repeat(200)));
    render(<ConsolePanel />);
    expect(screen.getAllByText('more…')).toHaveLength(1);
  });

  it('filters by level; the count follows the filter, the warnings button counts the whole list', async () => {
    s().pushConsoleEntry(entry('error', 'e1'));
    s().pushConsoleEntry(entry('error', 'e2'));
    s().pushConsoleEntry(entry('warn', 'w1'));
    s().pushConsoleEntry(entry('log', 'l1'));
    render(<ConsolePanel />);
    expect(screen.getByTestId('console-count')).toHaveTextContent('4 logs');
    await userEvent.click(screen.getByTestId('console-filter-error'));
    expect(s().consoleFilter).toBe('error');
    expect(screen.getByTestId('console-count')).toHaveTextContent('2 logs');
    expect(screen.getAllByTestId('console-row')).toHaveLength(2);
    expect(screen.getByTestId('console-filter-warn')).toHaveTextContent('Warnings1');
    await userEvent.click(screen.getByTestId('console-filter-debug'));
    expect(screen.getByText('No console output')).toBeInTheDocument();
  });

  it('stays capped and renders while 10,000 lines arrive in one go', () => {
    render(<ConsolePanel />);
    act(() => {
      for (let i = 0; i < 10000; i++) s().pushConsoleEntry(entry('log', `line ${i}`));
    });
    expect(screen.getAllByTestId('console-row')).toHaveLength(500);
    expect(screen.getAllByTestId('console-text').at(-1)).toHaveTextContent('line 9999');
    expect(screen.getAllByTestId('console-text')[0]).toHaveTextContent('line 9500');
    expect(screen.getByTestId('entries-dropped')).toHaveTextContent('9500 older entries dropped');
    act(() => s().clearConsole());
    expect(screen.queryByTestId('entries-dropped')).toBeNull();
  });
});

describe('network panel', () => {
  it.each([
    [0.4, '<1ms'],
    [999.6, '1000ms'],
    [1500, '1.5s'],
    [null, '…'],
  ])('duration %j is %j', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [null, ''],
  ])('size %j is %j', (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it('shows paths, failures, missing status and type filters', async () => {
    expect(extractPath('/relative/path')).toBe('/relative/path');
    s().pushNetworkEntry(request());
    s().pushNetworkEntry(request({ status: 404, statusText: 'Not Found', type: 'xhr' }));
    s().pushNetworkEntry(request({ status: null, duration: null, url: 'api/rel' }));
    render(<NetworkPanel />);
    const rows = screen.getAllByTestId('network-row');
    expect(within(rows[0]).getByTestId('network-path')).toHaveTextContent('/api/items?x=1');
    expect(rows[0]).toHaveAttribute('data-failed', 'false');
    expect(rows[1]).toHaveAttribute('data-failed', 'true');
    expect(within(rows[2]).getByTestId('network-status')).toHaveTextContent('—');
    expect(within(rows[2]).getByTestId('network-duration')).toHaveTextContent('…');
    expect(within(rows[2]).getByTestId('network-path')).toHaveTextContent('api/rel');
    await userEvent.click(screen.getByTestId('network-filter-xhr'));
    expect(screen.getAllByTestId('network-row')).toHaveLength(1);
    expect(screen.getByTestId('network-count')).toHaveTextContent('1 requests');
    await userEvent.click(within(screen.getByTestId('network-row')).getByRole('button'));
    expect(screen.getByTestId('network-details')).toHaveTextContent('Status: 404 Not Found');
  });

  it('says how many older requests went past the cap', () => {
    render(<NetworkPanel />);
    expect(screen.queryByTestId('entries-dropped')).toBeNull();
    act(() => {
      for (let i = 0; i < 520; i++) s().pushNetworkEntry({ ...request(), id: `n${i}` });
    });
    expect(screen.getAllByTestId('network-row')).toHaveLength(500);
    expect(screen.getByTestId('entries-dropped')).toHaveTextContent('20 older entries dropped');
  });
});

describe('inspect panel', () => {
  const result: InspectResult = {
    tagName: 'button',
    id: null,
    className: 'btn  primary large',
    textContent: 'Send',
    boundingBox: { x: 10.4, y: 20.6, width: 99.5, height: 30.2 },
    computedStyles: { color: 'rgb(255, 0, 0)', display: 'block' },
  };

  it('shows the compact selector, the box and a swatch for colours; close clears and ends inspect mode', async () => {
    expect(compactSelector(result)).toBe('button.btn.primary');
    expect(compactSelector({ tagName: 'div', id: 'main', className: null })).toBe('div#main');
    s().setInspectMode(true);
    s().setInspectResult(result);
    render(<InspectOverlay />);
    expect(screen.getByTestId('inspect-box')).toHaveTextContent('100 × 30 @ 10,21');
    expect(screen.getAllByTestId('color-swatch')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: 'close' }));
    expect(s().inspectResult).toBeNull();
    expect(s().inspectMode).toBe(false);
  });
});
