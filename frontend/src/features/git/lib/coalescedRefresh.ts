/**
 * One refresh shared by every caller. A request arms a single timer; requests that arrive while it
 * waits join it (it is not pushed back, so a steady stream of changes still refreshes every
 * `delayMs`). At most one read runs at a time: a request during a read asks for one more read
 * after it, because that read may have started before the change it was asked about.
 */
export interface CoalescedRefresh {
  /** a refresh after the delay, joined with any already waiting */
  schedule: () => void;
  /** a refresh at once (or right after the read in flight), taking the place of a waiting one */
  now: () => void;
  /** drops a waiting refresh; a read in flight finishes but asks for nothing more */
  cancel: () => void;
}

export function createCoalescedRefresh(read: () => Promise<void>, delayMs: number): CoalescedRefresh {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let again: 'none' | 'later' | 'now' = 'none';

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const start = () => {
    clearTimer();
    running = true;
    again = 'none';
    let settled: Promise<void>;
    try {
      settled = read();
    } catch (err) {
      settled = Promise.reject(err);
    }
    void settled
      .catch(() => {})
      .finally(() => {
        running = false;
        if (again === 'now') start();
        else if (again === 'later') arm();
      });
  };

  const arm = () => {
    if (timer === null) timer = setTimeout(start, delayMs);
  };

  return {
    schedule: () => {
      if (running) {
        if (again === 'none') again = 'later';
      } else arm();
    },
    now: () => {
      if (running) again = 'now';
      else start();
    },
    cancel: () => {
      clearTimer();
      again = 'none';
    },
  };
}
