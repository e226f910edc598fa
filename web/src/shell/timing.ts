// Debounce, throttle, a call each second and page-unique ids.

// Runs fn delayMs after the last call; with maxWaitMs also at least that often while calls keep coming,
// so a stream of calls closer together than delayMs cannot hold it off for ever.
export function debounce<A extends unknown[]>(
  fn: (...args: A) => void,
  delayMs: number,
  maxWaitMs = Infinity,
): (...args: A) => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // when the longest wait started: the first call, or the last run when calls went on right after it
  let waitFrom: number | undefined;
  let lastRun = -Infinity;
  let latest: A;
  const run = () => {
    clearTimeout(timer);
    timer = undefined;
    waitFrom = undefined;
    lastRun = Date.now();
    fn(...latest);
  };
  return (...args: A) => {
    latest = args;
    const now = Date.now();
    waitFrom ??= now - lastRun < delayMs ? lastRun : now;
    clearTimeout(timer);
    timer = setTimeout(run, Math.max(0, Math.min(delayMs, waitFrom + maxWaitMs - now)));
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

// Runs fn just after each turn of the wall clock's second until the returned stop is called: what shows
// seconds moves by one each time, whatever the timer's drift, and without animation frames, which a window
// in the background stops.
export function everySecond(fn: () => void): () => void {
  const lateMs = 5;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = () => {
    timer = setTimeout(() => {
      next();
      fn();
    }, 1000 - (Date.now() % 1000) + lateMs);
  };
  next();
  return () => clearTimeout(timer);
}

let idCounter = 0;

export function newId(prefix = "id"): string {
  const stamp = Date.now().toString(36);
  const count = (idCounter++).toString(36);
  const salt = Math.floor(Math.random() * 10000).toString(36);
  return `${prefix}${stamp}${count}${salt}`;
}
