import { describe, expect, it } from 'vitest';
import { render, waitFor } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useHostEvent } from './useHostEvent';

function Listener({ seen }: { seen: unknown[] }) {
  useHostEvent('fs-changed', (e) => seen.push(e.payload));
  return null;
}

describe('useHostEvent', () => {
  it('delivers payloads while mounted and releases the subscription on unmount', async () => {
    const seen: unknown[] = [];
    const view = render(<Listener seen={seen} />);
    await waitFor(() => expect(fakeHost.listenerCount('fs-changed')).toBe(1));
    fakeHost.emit('fs-changed', '/home/u/app');
    view.unmount();
    fakeHost.emit('fs-changed', '/home/u/other');
    expect(seen).toEqual(['/home/u/app']);
    expect(fakeHost.listenerCount('fs-changed')).toBe(0);
  });

  it('releases a subscription that settles after the view is gone', async () => {
    const view = render(<Listener seen={[]} />);
    view.unmount();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fakeHost.listenerCount('fs-changed')).toBe(0);
  });
});

function Switchable({ enabled, seen }: { enabled: boolean; seen: unknown[] }) {
  useHostEvent('fs-changed', (e) => seen.push(e.payload), enabled);
  return null;
}

describe('useHostEvent while disabled', () => {
  it('subscribes only while enabled', async () => {
    const seen: unknown[] = [];
    const view = render(<Switchable enabled={false} seen={seen} />);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fakeHost.listenerCount('fs-changed')).toBe(0);
    view.rerender(<Switchable enabled seen={seen} />);
    await waitFor(() => expect(fakeHost.listenerCount('fs-changed')).toBe(1));
    fakeHost.emit('fs-changed', '/home/u/app');
    view.rerender(<Switchable enabled={false} seen={seen} />);
    fakeHost.emit('fs-changed', '/home/u/other');
    expect(seen).toEqual(['/home/u/app']);
    expect(fakeHost.listenerCount('fs-changed')).toBe(0);
    view.unmount();
  });
});
