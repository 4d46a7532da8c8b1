import { describe, expect, it } from 'vitest';
import { fakeHost } from '@/test/fakeHost';

// Microtasks only: anything left to a later task (React's scheduler) has not run yet.
async function microtasks(n = 10): Promise<void> {
  for (let i = 0; i < n; i++) await Promise.resolve();
}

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
