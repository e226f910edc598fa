import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LoadTracker } from "./load_tracker";

// A call that ends when the test says so.
function pending() {
  let end: () => void = () => {};
  const call = new Promise<void>((resolve) => (end = resolve));
  return { call, end };
}

describe("load tracker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("never tells of a load that ends within the delay", async () => {
    const tracker = new LoadTracker();
    const heard: number[] = [];
    tracker.listen((inFlight) => heard.push(inFlight));
    const load = pending();
    const tracked = tracker.track(load.call);
    await vi.advanceTimersByTimeAsync(599);
    load.end();
    await tracked;
    await vi.advanceTimersByTimeAsync(1000);
    expect(heard).toEqual([0]);
  });

  it("tells of a longer load until every tracked call has ended", async () => {
    const tracker = new LoadTracker();
    const heard: number[] = [];
    tracker.listen((inFlight) => heard.push(inFlight));
    const first = pending();
    const second = pending();
    const one = tracker.track(first.call);
    const two = tracker.track(second.call);
    await vi.advanceTimersByTimeAsync(601);
    expect(heard).toEqual([2]);
    first.end();
    await one;
    expect(heard).toEqual([2]);
    expect(tracker.busy).toBe(true);
    second.end();
    await two;
    expect(heard).toEqual([2, 0]);
  });

  it("passes a failure through and still counts the call as ended", async () => {
    const tracker = new LoadTracker();
    await expect(tracker.track(Promise.reject(new Error("Cancelled")))).rejects.toThrow("Cancelled");
    expect(tracker.busy).toBe(false);
  });
});
