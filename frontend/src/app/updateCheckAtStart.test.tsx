import { describe, expect, it } from 'vitest';
import { render, waitFor } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { PageRoot } from './PageRoot';

// A file of its own: the first screen is drawn once per page life (module state).
describe('the update check at start', () => {
  it('waits until the first screen is drawn, then runs once', async () => {
    let answerSettings: (all: Record<string, string>) => void = () => {};
    fakeHost.on('db_get_all_settings', () => new Promise((resolve) => (answerSettings = resolve)));
    render(<PageRoot />);

    // The start-up sequence waits for its settings: the updater's code has loaded by now, and a
    // check made at the first drawing would have gone out.
    await waitFor(() => expect(fakeHost.callsTo('db_get_all_settings')).toHaveLength(1));
    await import('@/shared/lib/updater');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(0);

    answerSettings({});
    await waitFor(() => expect(fakeHost.callsTo('plugin:window|show')).toHaveLength(1));
    await waitFor(() => expect(fakeHost.callsTo('plugin:updater|check')).toHaveLength(1));
  });
});
