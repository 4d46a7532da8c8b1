/**
 * Runs `run` once, after the next frame has been drawn, so a key's own drawing never waits for it;
 * the timer alone covers a window that draws no frames (hidden, minimised).
 */
export function afterNextFrame(run: () => void, fallbackMs: number): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(once, 0));
  setTimeout(once, fallbackMs);
}
