import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { UpdateBadge } from './components/UpdateBadge';
import { UpdateDialog } from './components/UpdateDialog';
import { resetUpdateNoticeForTests, useUpdateChecker } from './hooks/useUpdateChecker';
import { CHECK_INTERVAL_MS } from './lib/updateChecker';

const { toastMock } = vi.hoisted(() => ({ toastMock: vi.fn() }));
vi.mock('sonner', async (importOriginal) => ({
  ...(await importOriginal<typeof import('sonner')>()),
  toast: toastMock,
}));

const offer = (version: string, extra: Record<string, unknown> = {}) => ({
  rid: 1,
  currentVersion: '0.5.7',
  version,
  date: null,
  body: null,
  rawJson: {},
  ...extra,
});

function serve(answer: () => unknown) {
  fakeHost.on('plugin:updater|check', answer);
}

const flush = () => act(async () => {});

beforeEach(() => {
  toastMock.mockReset();
  resetUpdateNoticeForTests();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the update checker', () => {
  it('changes nothing when the endpoint offers the running version', async () => {
    serve(() => offer('0.5.7'));
    renderHook(() => useUpdateChecker());
    await waitFor(() => expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(1));
    await flush();
    expect(useAppStore.getState().updateAvailable).toBeNull();
    expect(toastMock).not.toHaveBeenCalled();
  });

  it('tells of a new version once per page life; a later, newer one only moves the badge', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let offered = offer('0.6.0', { body: 'Faster', date: '2026-12-01T10:00:00Z' });
    serve(() => offered);
    render(<UpdateBadge onClick={() => {}} />);
    renderHook(() => useUpdateChecker());
    await waitFor(() => expect(useAppStore.getState().updateAvailable?.version).toBe('0.6.0'));
    expect(useAppStore.getState().updateAvailable).toEqual({
      version: '0.6.0',
      currentVersion: '0.5.7',
      body: 'Faster',
      date: '2026-12-01T10:00:00Z',
    });
    await waitFor(() => expect(toastMock).toHaveBeenCalledTimes(1));
    const [title, options] = toastMock.mock.calls[0];
    expect(title).toBe('Update Available');
    expect(options).toMatchObject({ description: 'v0.6.0 is ready to install', duration: 8000 });
    expect(options.action.label).toBe('View details');
    const opened = vi.fn();
    window.addEventListener('moriv:open-update-dialog', opened);
    options.action.onClick();
    window.removeEventListener('moriv:open-update-dialog', opened);
    expect(opened).toHaveBeenCalledTimes(1);

    // The learner dismisses it; four hours later a newer version is out.
    act(() => options.onDismiss());
    expect(useAppStore.getState().toastDismissed).toBe(true);
    offered = offer('0.7.0');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    });
    await waitFor(() => expect(screen.getByTestId('update-badge')).toHaveTextContent('v0.7.0'));
    expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(2);
    expect(toastMock).toHaveBeenCalledTimes(1);
  });

  it('keeps an update found earlier when a later check finds nothing, and stays silent on failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    serve(() => offer('0.6.0'));
    const { result } = renderHook(() => useUpdateChecker());
    await waitFor(() => expect(result.current.updateAvailable?.version).toBe('0.6.0'));
    serve(() => null);
    await act(() => result.current.checkForUpdate());
    expect(useAppStore.getState().updateAvailable?.version).toBe('0.6.0');
    serve(() => {
      throw 'offline';
    });
    await act(() => result.current.checkForUpdate());
    expect(errors).toHaveBeenCalledWith('Update check failed:', 'offline');
    expect(useAppStore.getState().updateAvailable?.version).toBe('0.6.0');
    expect(toastMock).toHaveBeenCalledTimes(1);
  });
});

describe('the update dialog', () => {
  it('offline, with nothing found before, says the check failed and why, never "You\'re up to date"', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const reasons = [
      [
        'a text',
        'update check failed: Could not resolve host: updates.test',
        'update check failed: Could not resolve host: updates.test',
      ],
      ['an error', new Error('network down'), 'network down'],
      ['a record', { code: 7 }, '{"code":7}'],
    ] as const;
    for (const [name, rejection, shown] of reasons) {
      resetUpdateNoticeForTests();
      serve(() => {
        throw rejection;
      });
      const onOpenChange = vi.fn();
      const user = userEvent.setup();
      const { result, unmount: unmountHook } = renderHook(() => useUpdateChecker());
      const view = render(<UpdateDialog open onOpenChange={onOpenChange} />);
      // As from the menu: the dialog is open while the check runs.
      await act(() => result.current.checkForUpdate());
      const dialog = screen.getByRole('dialog', { name: "Couldn't check for updates" });
      expect(screen.getByTestId('update-check-error').textContent, name).toBe(shown);
      expect(dialog).not.toHaveTextContent("You're up to date");
      expect(errors).toHaveBeenCalledWith('Update check failed:', rejection);
      // The corner cross and the dialog's own button.
      const closers = screen.getAllByRole('button', { name: 'Close' });
      await user.click(closers[closers.length - 1]);
      expect(onOpenChange).toHaveBeenCalledWith(false);
      view.unmount();
      unmountHook();
    }
    expect(toastMock).not.toHaveBeenCalled();
  });

  it('says it is checking while a check runs, and up to date only when the check said so', async () => {
    let answer!: (v: unknown) => void;
    serve(() => new Promise((resolve) => (answer = resolve)));
    render(<UpdateDialog open onOpenChange={() => {}} />);
    const { result } = renderHook(() => useUpdateChecker());
    // The start-up check is under way.
    await waitFor(() => expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(1));
    expect(screen.getByRole('dialog', { name: 'Checking for updates…' })).toHaveTextContent('Moriv v0.5.7');
    await act(async () => answer(null));
    expect(await screen.findByRole('dialog', { name: "You're up to date" })).toHaveTextContent('Moriv v0.5.7');

    // A failed check is followed by one that succeeds: the failure is no longer shown.
    serve(() => {
      throw 'offline';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(() => result.current.checkForUpdate());
    expect(screen.getByRole('dialog', { name: "Couldn't check for updates" })).toHaveTextContent('offline');
    serve(() => null);
    await act(() => result.current.checkForUpdate());
    expect(screen.getByRole('dialog', { name: "You're up to date" })).toBeInTheDocument();
  });

  it('a failed check keeps an offer found before', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    serve(() => offer('0.6.0'));
    const { result } = renderHook(() => useUpdateChecker());
    await waitFor(() => expect(result.current.updateAvailable?.version).toBe('0.6.0'));
    serve(() => {
      throw 'offline';
    });
    render(<UpdateDialog open onOpenChange={() => {}} />);
    await act(() => result.current.checkForUpdate());
    expect(screen.getByRole('dialog', { name: 'Update Available' })).toHaveTextContent('Moriv v0.6.0');
  });

  it('switches to the offer when a check finds one while it is open', async () => {
    serve(() => offer('0.6.0', { body: 'Line one\nLine two' }));
    render(<UpdateDialog open onOpenChange={() => {}} />);
    expect(screen.getByRole('dialog', { name: "You're up to date" })).toBeInTheDocument();
    const { result } = renderHook(() => useUpdateChecker());
    await act(() => result.current.checkForUpdate());
    const dialog = await screen.findByRole('dialog', { name: 'Update Available' });
    expect(dialog).toHaveTextContent('Moriv v0.6.0');
    expect(dialog).toHaveTextContent('Current: v0.5.7');
    expect(dialog).toHaveTextContent('→ v0.6.0');
    expect(dialog).toHaveTextContent("What's new");
    expect(screen.getByTestId('update-notes').textContent).toBe('Line one\nLine two');
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('downloads with progress, installs and relaunches', async () => {
    const user = userEvent.setup();
    serve(() => offer('0.6.0'));
    useAppStore.getState().setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null });
    let finish!: () => void;
    fakeHost.on('plugin:updater|download', (args) => {
      const rid = args?.rid;
      fakeHost.emit('updater://download-progress', { rid: 99, event: 'Progress', data: { chunkLength: 1000 } });
      fakeHost.emit('updater://download-progress', { rid, event: 'Started', data: { contentLength: 400 } });
      fakeHost.emit('updater://download-progress', { rid, event: 'Progress', data: { chunkLength: 100 } });
      fakeHost.emit('updater://download-progress', { rid, event: 'Progress', data: { chunkLength: 1 } });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    render(<UpdateDialog open onOpenChange={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '25'));
    expect(screen.getByText('25%')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Downloading...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Remind me later' })).toBeDisabled();
    await act(async () => finish());
    await waitFor(() => expect(fakeHost.callsTo('plugin:process|restart')).toHaveLength(1));
    const order = fakeHost.calls
      .map((c) => c.cmd)
      .filter((c) => c.startsWith('plugin:updater') || c.startsWith('plugin:process'));
    expect(order).toEqual([
      'plugin:updater|check',
      'plugin:updater|download',
      'plugin:updater|install',
      'plugin:process|restart',
    ]);
    expect(fakeHost.callsTo('plugin:updater|install')[0].args).toEqual({ rid: 1 });
  });

  it('after a failed install logs it and lets the learner try again; no length keeps the bar', async () => {
    const user = userEvent.setup();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    serve(() => offer('0.6.0'));
    useAppStore.getState().setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null });
    useAppStore.getState().setDownloadProgress(10);
    fakeHost.on('plugin:updater|download', (args) => {
      fakeHost.emit('updater://download-progress', { rid: args?.rid, event: 'Started', data: { contentLength: null } });
      fakeHost.emit('updater://download-progress', { rid: args?.rid, event: 'Progress', data: { chunkLength: 5 } });
      return null;
    });
    fakeHost.on('plugin:updater|install', () => {
      throw 'signature: the file does not match its signature';
    });
    render(<UpdateDialog open onOpenChange={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith('Update install failed:', 'signature: the file does not match its signature'),
    );
    expect(useAppStore.getState().downloading).toBe(false);
    expect(useAppStore.getState().downloadProgress).toBe(10);
    expect(screen.getByRole('button', { name: 'Update now' })).toBeEnabled();
    expect(fakeHost.callsTo('plugin:process|restart')).toHaveLength(0);
    expect(toastMock).not.toHaveBeenCalled();
  });

  it('does nothing when the server no longer offers an update', async () => {
    const user = userEvent.setup();
    serve(() => null);
    useAppStore.getState().setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null });
    render(<UpdateDialog open onOpenChange={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(1));
    await flush();
    expect(fakeHost.callsTo('plugin:updater|download')).toHaveLength(0);
    expect(useAppStore.getState().downloading).toBe(false);
  });
});

describe('the update badge', () => {
  it('shows the running version once read, and the offered one as a button', async () => {
    const user = userEvent.setup();
    fakeHost.on('plugin:app|version', () => '0.5.7');
    const onClick = vi.fn();
    render(<UpdateBadge onClick={onClick} />);
    expect(await screen.findByTestId('version-mark')).toHaveTextContent('Workspace v0.5.7');
    act(() =>
      useAppStore.getState().setUpdateAvailable({ version: '0.6.0', currentVersion: '0.5.7', body: null, date: null }),
    );
    await user.click(screen.getByRole('button', { name: 'v0.6.0' }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('shows nothing before the version is known', () => {
    fakeHost.on('plugin:app|version', () => new Promise(() => {}));
    const { container } = render(<UpdateBadge onClick={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
