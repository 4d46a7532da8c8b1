import type { Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';

// The entry keeps its root to itself: the roots it makes are noted here, so that the test can
// unmount them before the page goes (work React still had queued would run after the teardown).
const roots = vi.hoisted(() => [] as Root[]);
vi.mock('react-dom/client', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-dom/client')>();
  return {
    ...real,
    createRoot: (...args: Parameters<typeof real.createRoot>) => {
      const root = real.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

// Microtasks only: anything left to a later task (React's scheduler) has not run yet.
async function microtasks(n = 10): Promise<void> {
  for (let i = 0; i < n; i++) await Promise.resolve();
}

afterEach(async () => {
  for (const root of roots.splice(0)) root.unmount();
  // A task React queued before the unmount runs now, while the page is still there.
  await new Promise((resolve) => setTimeout(resolve, 20));
});

describe('the entry', () => {
  it('draws the first screen and starts the start-up sequence in its own task', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await import('./main');
    await microtasks();
    expect(document.getElementById('root')?.childElementCount).toBeGreaterThan(0);
    // The start-up sequence's first call went out in the same task.
    expect(fakeHost.callsTo('detect_cli_tools')).toHaveLength(1);
  });
});
