import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { debounce, everySecond } from "./timing";

describe("debounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // calls every `every` ms for `forMs`, then waits long enough for the trailing run; the times fn ran at
  const runs = (delayMs: number, maxWaitMs: number | undefined, every: number, forMs: number) => {
    const start = Date.now();
    const at: number[] = [];
    const call = debounce(() => at.push(Date.now() - start), delayMs, maxWaitMs);
    for (let t = 0; t < forMs; t += every) {
      call();
      vi.advanceTimersByTime(every);
    }
    vi.advanceTimersByTime(delayMs * 2);
    return at;
  };

  it.each([
    ["trailing only: one run after the last call", 1500, undefined, 250, 10_000, [11_250]],
    ["calls further apart than the delay each run", 100, undefined, 250, 750, [100, 350, 600]],
    ["max wait: runs every 1500 ms while calls go on, the last run comes after the last call", 1500, 1500, 250, 4000,
      [1500, 3000, 4500]],
  ])("%s", (_name, delay, maxWait, every, forMs, want) => {
    expect(runs(delay, maxWait, every, forMs)).toEqual(want);
  });

  it("passes the latest arguments", () => {
    const seen: number[] = [];
    const call = debounce((n: number) => seen.push(n), 50, 100);
    call(1);
    call(2);
    vi.advanceTimersByTime(60);
    expect(seen).toEqual([2]);
  });
});

describe("everySecond", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ["from a whole second", 0, [1001, 1002, 1003, 1004]],
    ["from just before one", 999, [1001, 1002, 1003, 1004, 1005]],
    ["from mid-second", 400, [1001, 1002, 1003, 1004, 1005]],
  ])("runs once in every second that begins, %s, until stopped", (_name, offsetMs, want) => {
    vi.setSystemTime(1_000_000 + offsetMs);
    const seconds: number[] = [];
    const stop = everySecond(() => seconds.push(Math.floor(Date.now() / 1000)));
    vi.advanceTimersByTime(5000);
    stop();
    vi.advanceTimersByTime(5000);
    expect(seconds).toEqual(want);
  });
});
