// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IdleWait } from "./idle_wait";

describe("the idle wait", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
  afterEach(() => vi.useRealTimers());

  it("runs at once on a quiet chart, waits out a wheel turn, and drops the work of a view that is gone", () => {
    const el = document.createElement("div");
    const chart = { alive: true, now: () => Date.now() };
    const idle = new IdleWait(chart, el);
    const runs: string[] = [];
    idle.whenIdle(() => runs.push("quiet"));
    expect(runs).toEqual(["quiet"]);
    el.dispatchEvent(new WheelEvent("wheel"));
    idle.whenIdle(() => runs.push("after the wheel"));
    vi.advanceTimersByTime(399);
    expect(runs).toEqual(["quiet"]);
    vi.advanceTimersByTime(1);
    expect(runs).toEqual(["quiet", "after the wheel"]);
    el.dispatchEvent(new MouseEvent("mousedown"));
    idle.whenIdle(() => runs.push("after the view is gone"));
    chart.alive = false;
    vi.advanceTimersByTime(1000);
    expect(runs).toEqual(["quiet", "after the wheel"]);
  });
});
