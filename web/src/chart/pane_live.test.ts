import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { axisVisible } from "./pane_axes";
import { liveActions, rebuildSchedule } from "./pane_live";

describe("flow events on a busy symbol", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // "flow" with trades every 250 ms for 10 s while the user scrolls for the first 3 s; the times a rebuild ran
  it.each([
    ["CVD, delta and delta-volume panes", 1500],
    ["CVD lines on the price chart", 1200],
  ])("%s rebuild at least every delay once idle, and once after the last event", (_name, delay) => {
    const start = Date.now();
    const idleFrom = start + 3000;
    const whenIdle = (fn: () => void): void => {
      const wait = idleFrom - Date.now();
      if (wait <= 0) fn();
      else setTimeout(() => whenIdle(fn), wait);
    };
    const runs: number[] = [];
    const soon = rebuildSchedule(delay, whenIdle, () => runs.push(Date.now() - start));
    for (let t = 0; t < 10_000; t += 250) {
      soon();
      vi.advanceTimersByTime(250);
    }
    vi.advanceTimersByTime(5000);
    expect(runs[0]).toBe(3000);
    const gaps = runs.slice(1).map((t, i) => t - runs[i]);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(delay);
    expect(runs[runs.length - 1]).toBeGreaterThanOrEqual(10_000 - 250);
    expect(runs[runs.length - 1]).toBeLessThanOrEqual(10_000 - 250 + delay);
  });

  it.each([
    ["cvd", 5, 0, { patch: true, rebuildSoon: true }],
    ["delta", 0, 0, { patch: false, rebuildSoon: false }],
    ["dvol", 3, 0, { patch: true, rebuildSoon: true }],
    ["oi", 3, 0, { patch: false, rebuildSoon: false }],
    ["oi with guest lines", 3, 2, { patch: false, rebuildSoon: true }],
  ])("a %s pane with n = %d", (kind, n, guests, want) => {
    expect(liveActions(kind.split(" ")[0], n, guests)).toEqual(want);
  });
});

describe("time axes of the column", () => {
  const box = (top: number, bottom: number, left = 0, right = 1000) => ({ top, bottom, left, right });
  it.each([
    ["the main chart alone", [box(0, 500)], [true]],
    ["main and two panes", [box(0, 500), box(507, 600), box(607, 700)], [false, false, true]],
    ["a pane within 4 px below still counts", [box(0, 500), box(497, 600)], [false, true]],
    ["a narrow chart below does not hide the axis", [box(0, 500), box(510, 600, 0, 400)], [true, true]],
    ["a chart of no width is not counted", [box(0, 500), box(510, 600, 0, 0)], [true, true]],
  ])("%s", (_name, boxes, want) => expect(axisVisible(boxes)).toEqual(want));
});
