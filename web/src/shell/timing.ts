// Debounce, throttle and page-unique ids.

export function debounce<A extends unknown[]>(fn: (...args: A) => void, delayMs: number): (...args: A) => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return (...args: A) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), delayMs);
  };
}

export function throttle<A extends unknown[]>(fn: (...args: A) => void, intervalMs: number): (...args: A) => void {
  let lastRun = -Infinity;
  let trailing: ReturnType<typeof setTimeout> | undefined;
  let latest: A;
  const run = () => {
    trailing = undefined;
    lastRun = performance.now();
    fn(...latest);
  };
  return (...args: A) => {
    latest = args;
    if (performance.now() - lastRun >= intervalMs) {
      clearTimeout(trailing);
      run();
      return;
    }
    if (trailing === undefined) trailing = setTimeout(run, Math.max(0, lastRun + intervalMs - performance.now()));
  };
}

let idCounter = 0;

export function newId(prefix = "id"): string {
  const stamp = Date.now().toString(36);
  const count = (idCounter++).toString(36);
  const salt = Math.floor(Math.random() * 10000).toString(36);
  return `${prefix}${stamp}${count}${salt}`;
}
