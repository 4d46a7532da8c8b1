import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { SplashOverlay } from './SplashOverlay';

describe('SplashOverlay', () => {
  afterEach(() => vi.useRealTimers());

  it('pulses until ready, fades from the next frame on, and leaves when the fade ends', async () => {
    const view = render(<SplashOverlay ready={false} withBackground />);
    const overlay = screen.getByTestId('splash-overlay');
    expect(overlay).toHaveClass('opacity-100', 'splash-overlay');
    expect(overlay.querySelector('svg')).toHaveClass('splash-pulse');

    view.rerender(<SplashOverlay ready withBackground />);
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(screen.getByTestId('splash-overlay')).toHaveClass('opacity-0', 'pointer-events-none');
    fireEvent.transitionEnd(screen.getByTestId('splash-overlay'));
    expect(screen.queryByTestId('splash-overlay')).toBeNull();
  });

  it('has no background above the workspace and still leaves when no transition event comes', () => {
    vi.useFakeTimers();
    render(<SplashOverlay ready withBackground={false} />);
    expect(screen.getByTestId('splash-overlay')).not.toHaveClass('splash-overlay');
    act(() => vi.advanceTimersByTime(800));
    expect(screen.queryByTestId('splash-overlay')).toBeNull();
  });
});
