// A chunk for the lazy-loading tests: a view module loaded by a real dynamic import.
import { useState } from 'react';

export function Panel() {
  return <div>panel from its chunk</div>;
}

/** Holds state of its own, so a test can tell a new draw from a new mount. */
export function Counter() {
  const [count, setCount] = useState(0);
  return <button onClick={() => setCount((c) => c + 1)}>count {count}</button>;
}
