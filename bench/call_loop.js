// Sequential page calls timed with performance.now(); shared by the app's and the bare page's runs.
// The page clock may tick in whole milliseconds (WebKit coarsens it outside cross-origin isolated
// pages), which is coarser than one call. So the start of every call is stamped, and the typical
// call is the median over all windows of `span` consecutive calls (window time / span). Those
// values sit on a grid of tick / span, so the median is read as grouped data (interpolated inside
// its grid cell) rather than snapped to a grid point. Single-call figures (p90, p99, max) come from
// consecutive stamps and carry the clock's tick.
async function callLoop(call, n, warmup, span) {
  span = span || 10;
  for (let i = 0; i < warmup; i++) await call();
  const stamps = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) {
    stamps[i] = performance.now();
    await call();
  }
  stamps[n] = performance.now();
  const single = new Float64Array(n);
  let tick = Infinity;
  for (let i = 0; i < n; i++) {
    single[i] = stamps[i + 1] - stamps[i];
    if (single[i] > 1e-6) tick = Math.min(tick, single[i]);
  }
  const windows = new Float64Array(n - span + 1);
  for (let i = 0; i + span <= n; i++) windows[i] = (stamps[i + span] - stamps[i]) / span;
  single.sort();
  windows.sort();
  const at = (a, q) => a[Math.min(a.length - 1, Math.max(0, Math.ceil(q * a.length) - 1))];
  return {
    calls: n,
    median: groupedMedian(windows, tick === Infinity || tick < 0.05 ? 0 : tick / span),
    p90: at(single, 0.9),
    p99: at(single, 0.99),
    max: single[n - 1],
    mean: (stamps[n] - stamps[0]) / n,
    clockTick: tick === Infinity ? null : Math.round(tick * 1000) / 1000,
  };
}

// The median of sorted values that lie on a grid of step `cell` (0: exact values, plain median).
function groupedMedian(sorted, cell) {
  const n = sorted.length;
  const mid = sorted[Math.floor((n - 1) / 2)];
  if (!cell) return mid;
  let below = 0, inCell = 0;
  for (const v of sorted) {
    if (v < mid - cell / 2) below++;
    else if (v <= mid + cell / 2) inCell++;
  }
  return mid - cell / 2 + ((n / 2 - below) / inCell) * cell;
}
