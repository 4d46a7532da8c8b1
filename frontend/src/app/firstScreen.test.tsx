import { describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import { toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { PageRoot } from './PageRoot';

describe('the notification host', () => {
  it('mounts once the first screen is drawn, and shows a toast raised before that', async () => {
    fakeHost.on('db_get_setting', () => null);
    render(<PageRoot />);
    toast.error('Raised during start-up');
    // The first drawing leaves it out: the window shows without it.
    expect(document.querySelector('section[aria-label^="Notifications"]')).toBeNull();

    await waitFor(() => expect(fakeHost.callsTo('plugin:window|show')).toHaveLength(1));
    expect(await screen.findByText('Raised during start-up')).toBeInTheDocument();
    expect(document.querySelector('[data-sonner-toaster]')).not.toBeNull();
  });
});
