import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useAppStore } from '@/store';
import * as analytics from '@/shared/lib/analytics';
import { fakeHost } from '@/test/fakeHost';
import { BugReportDialog } from './BugReportDialog';

interface Received {
  method?: string;
  url?: string;
  headers: IncomingMessage['headers'];
  body: string;
}

// A loopback stand-in for the maker's service: answers from a queue of replies.
let server: Server;
let received: Received[];
let replies: ((res: ServerResponse) => void)[];
let serviceUrl: string;

beforeEach(async () => {
  received = [];
  replies = [];
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      const reply = replies.shift() ?? ((r: ServerResponse) => r.writeHead(200).end('{}'));
      reply(res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  serviceUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterEach(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

async function fillAndSend(user: ReturnType<typeof userEvent.setup>, title: string, description: string) {
  await user.type(screen.getByTestId('bug-title'), title);
  await user.type(screen.getByTestId('bug-description'), description);
  await user.click(screen.getByTestId('bug-submit'));
}

describe('the bug report dialog', () => {
  it('posts one report without credentials, keeps the text after a 500 and succeeds on the retry', async () => {
    const track = vi.spyOn(analytics, 'trackEvent');
    document.cookie = 'session=secret';
    replies.push((res) => res.writeHead(500, { 'Content-Type': 'text/plain' }).end('not json'));
    useAppStore.setState({ bugReportOpen: true });
    render(<BugReportDialog serviceUrl={serviceUrl} />);
    const user = userEvent.setup();
    expect(screen.queryByTestId('bug-not-configured')).toBeNull();

    await user.click(screen.getByRole('radio', { name: /Improvement/ }));
    expect(screen.getByTestId('bug-title')).toHaveAttribute('placeholder', 'What can be improved?');
    expect(screen.getByTestId('bug-description')).toHaveAttribute(
      'placeholder',
      'Tell us what you want to improve and why it matters.',
    );
    await fillAndSend(user, '  Slow tree  ', 'It lags');
    await screen.findByTestId('bug-error');
    expect(screen.getByTestId('bug-error')).toHaveTextContent('Something went wrong. Please try again.');
    expect(screen.getByTestId('bug-title')).toHaveValue('  Slow tree  ');
    expect(track).not.toHaveBeenCalled();

    await user.click(screen.getByTestId('bug-submit'));
    await screen.findByTestId('bug-success');
    expect(screen.getByText('Thank you! We received your feedback.')).toBeInTheDocument();
    expect(track).toHaveBeenCalledWith('bug_report_submitted', { type: 'improvement' });

    expect(received).toHaveLength(2);
    for (const r of received) {
      expect([r.method, r.url, r.headers['content-type']]).toEqual(['POST', '/api/feedback', 'application/json']);
      expect(r.headers.cookie).toBeUndefined();
      expect(r.headers.authorization).toBeUndefined();
      const body = JSON.parse(r.body);
      expect(Object.keys(body)).toEqual(['type', 'title', 'description', 'source']);
      expect(body).toMatchObject({ type: 'improvement', title: 'Slow tree', source: 'ide' });
      expect(body.description).toMatch(/^It lags\n\n---\n\*\*App:\*\* Moriv Workspace v0\.5\.7\n\*\*OS:\*\* /);
    }

    // "Done" closes and empties the dialog at once.
    await user.click(screen.getByRole('button', { name: 'Done' }));
    expect(useAppStore.getState().bugReportOpen).toBe(false);
    act(() => useAppStore.setState({ bugReportOpen: true }));
    expect(await screen.findByTestId('bug-title')).toHaveValue('');
    expect(screen.getByRole('radio', { name: /Bug/ })).toHaveAttribute('aria-checked', 'true');
  });

  it('sends once for a double click and needs both fields', async () => {
    // The service holds its answer until the test releases it.
    let held: ServerResponse | null = null;
    const arrived = new Promise<void>((resolve) => {
      replies.push((res) => {
        held = res;
        resolve();
      });
    });
    useAppStore.setState({ bugReportOpen: true });
    render(<BugReportDialog serviceUrl={serviceUrl} />);
    const user = userEvent.setup();
    await user.type(screen.getByTestId('bug-title'), 'Only a title');
    await user.click(screen.getByTestId('bug-submit'));
    expect(screen.getByTestId('bug-submit')).toHaveTextContent('Submit');

    await user.type(screen.getByTestId('bug-description'), 'Steps');
    await user.dblClick(screen.getByTestId('bug-submit'));
    await arrived;
    expect(screen.getByTestId('bug-submit')).toHaveTextContent('Submitting…');
    expect(screen.getByTestId('bug-submit')).toBeDisabled();
    held!.writeHead(200).end('{}');
    await screen.findByTestId('bug-success');
    expect(received).toHaveLength(1);
  });

  it('leaves the loading state with the error when the service never answers', async () => {
    replies.push(() => {});
    useAppStore.setState({ bugReportOpen: true });
    render(<BugReportDialog serviceUrl={serviceUrl} timeoutMs={300} />);
    const user = userEvent.setup();
    await fillAndSend(user, 'Hang', 'No answer');
    expect(await screen.findByTestId('bug-error', {}, { timeout: 10000 })).toHaveTextContent('Something went wrong');
    expect(screen.getByTestId('bug-submit')).toBeEnabled();
  });

  it('says it cannot send when the build has no service, and a closed dialog resets after a moment', async () => {
    useAppStore.setState({ bugReportOpen: true });
    render(<BugReportDialog serviceUrl="" />);
    const user = userEvent.setup();
    // Said before a word is written, with the form there to write and copy from.
    expect(await screen.findByTestId('bug-not-configured')).toHaveTextContent(
      'Feedback cannot be sent from this build. You can still write it here and copy the text.',
    );
    expect(screen.getByTestId('bug-title')).toHaveValue('');
    expect(screen.getByTestId('bug-description')).toBeEnabled();
    await fillAndSend(user, 'T', 'D');
    expect(await screen.findByTestId('bug-error')).toHaveTextContent('Feedback cannot be sent from this build.');
    expect(received).toHaveLength(0);

    await user.keyboard('{Escape}');
    expect(useAppStore.getState().bugReportOpen).toBe(false);
    await new Promise((r) => setTimeout(r, 400));
    act(() => useAppStore.setState({ bugReportOpen: true }));
    expect(await screen.findByTestId('bug-title')).toHaveValue('');
    expect(screen.queryByTestId('bug-error')).toBeNull();
  });

  it('attaches the log only when ticked, reads it only then, and sends without it when none can be read', async () => {
    const tail = '2026-12-18T02:00:00.000000Z  info app_lib: Moriv starting v0.5.7\nлиния ✓\n';
    fakeHost.on('read_log_tail', () => tail);
    const cases = [
      { name: 'left off', tick: false, host: 'answers', log: undefined, reads: 0 },
      { name: 'ticked', tick: true, host: 'answers', log: tail, reads: 1 },
      { name: 'ticked, no back end', tick: true, host: 'fails', log: undefined, reads: 1 },
      { name: 'ticked, empty log', tick: true, host: 'empty', log: undefined, reads: 1 },
    ] as const;
    for (const c of cases) {
      received = [];
      fakeHost.calls = [];
      fakeHost.failAll = c.host === 'fails';
      fakeHost.on('read_log_tail', () => (c.host === 'empty' ? '' : tail));
      useAppStore.setState({ bugReportOpen: true });
      const view = render(<BugReportDialog serviceUrl={serviceUrl} />);
      const user = userEvent.setup();
      const box = screen.getByTestId('bug-attach-log');
      // Off at start: nothing of the learner's machine goes unless they choose it.
      expect(box, c.name).not.toBeChecked();
      expect(screen.getByText("Attach the app's recent log")).toBeInTheDocument();
      if (c.tick) await user.click(screen.getByText("Attach the app's recent log"));
      expect(box, c.name).toHaveProperty('checked', c.tick);
      await fillAndSend(user, 'Crash', 'It fell over');
      await screen.findByTestId('bug-success');
      expect(fakeHost.callsTo('read_log_tail'), c.name).toHaveLength(c.reads);
      expect(received, c.name).toHaveLength(1);
      const body = JSON.parse(received[0].body);
      expect(Object.keys(body), c.name).toEqual(
        c.log === undefined
          ? ['type', 'title', 'description', 'source']
          : ['type', 'title', 'description', 'source', 'log'],
      );
      expect(body.log, c.name).toBe(c.log);
      // The description keeps its own limit and suffix; the log is beside it, not in it.
      expect(body.description, c.name).toMatch(/^It fell over\n\n---\n\*\*App:\*\* Moriv Workspace v/);
      view.unmount();
    }
  });

  it('keeps the choice out of the next report: a reopened dialog starts with the box clear', async () => {
    useAppStore.setState({ bugReportOpen: true });
    render(<BugReportDialog serviceUrl={serviceUrl} />);
    const user = userEvent.setup();
    await user.click(screen.getByTestId('bug-attach-log'));
    expect(screen.getByTestId('bug-attach-log')).toBeChecked();
    await user.keyboard('{Escape}');
    await new Promise((r) => setTimeout(r, 400));
    act(() => useAppStore.setState({ bugReportOpen: true }));
    expect(await screen.findByTestId('bug-attach-log')).not.toBeChecked();
  });
});
