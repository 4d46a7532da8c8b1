import { terminal } from '@/shared/lib/bridge';

// Batches of acknowledgements: one call per turn of the page's timers, not one per chunk.
export const ACK_DELAY_MS = 8;
// A large take is told at once: under a flood the batch's timer waits behind the next piece and
// its frame (80–210 ms in a loaded software-drawn page) while the back end, its window full,
// waits for this acknowledgement before it reads on, and the page runs dry meanwhile.
export const ACK_AT_ONCE_UNITS = 64 * 1024;

/**
 * Tells the back end how much of a local terminal's output the emulator has taken, so it reads
 * the child only as fast as the page keeps up. Lengths are in the page's string units, as the
 * back end counts them.
 */
export function createOutputAcks(termId: string, send = terminal.ack) {
  let pending = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;
  const flush = () => {
    timer = null;
    if (disposed || pending === 0) return;
    const length = pending;
    pending = 0;
    send(termId, length).catch(() => {});
  };
  return {
    taken(length: number) {
      if (disposed || length === 0) return;
      pending += length;
      if (pending >= ACK_AT_ONCE_UNITS) {
        if (timer) clearTimeout(timer);
        flush();
        return;
      }
      timer ??= setTimeout(flush, ACK_DELAY_MS);
    },
    dispose() {
      disposed = true;
      if (timer) clearTimeout(timer);
    },
  };
}
