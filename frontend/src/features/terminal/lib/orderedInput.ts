// A remote terminal's writes run on a pool of the back end's threads, so two calls in flight may
// land in either order (typed "ssh" arriving as "shs"). One call at a time per terminal, and what
// is typed meanwhile goes as one write once the call before it has answered.
export interface OrderedInput {
  write(data: string): void;
  dispose(): void;
}

export function createOrderedInput(write: (data: string) => Promise<unknown>): OrderedInput {
  let inFlight = false;
  let pending = '';
  let disposed = false;
  const flush = () => {
    if (disposed || inFlight || pending === '') return;
    const data = pending;
    pending = '';
    inFlight = true;
    // A failed write (the terminal gone) must not stall the keys after it.
    write(data)
      .catch(() => {})
      .finally(() => {
        inFlight = false;
        flush();
      });
  };
  return {
    write(data) {
      if (disposed) return;
      pending += data;
      flush();
    },
    dispose() {
      disposed = true;
      pending = '';
    },
  };
}
