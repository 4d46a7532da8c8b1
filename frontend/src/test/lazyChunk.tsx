// A chunk for the lazy-loading tests: a view module loaded by a real dynamic import.
export function Panel() {
  return <div>panel from its chunk</div>;
}
