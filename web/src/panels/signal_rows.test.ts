import { describe, expect, it } from "vitest";
import { nextSort, signalRows, sortSignalRows, type Signal, type SignalSource } from "./signal_rows";

const minute = 60_000;
const signal = (id: number, extra: Partial<Signal>): Signal => ({
  id, kind: "absorption", side: "bull", bar_t: 0, is_level: false, status: "", tests: 0, strength: 50, vol: 1, ...extra,
});

function source(list: Signal[], prices: Record<number, number>): SignalSource {
  return { version: 1, list: () => list, mid: (entry) => prices[entry.id] ?? 100, badges: (entry) => (entry.id === 1 ? ["strong", "binance"] : []) };
}

describe("signals list", () => {
  it("lists live levels and the 20 newest markers with distance, age and badges", () => {
    // levels 1 to 3, markers from 100
    const markers = Array.from({ length: 25 }, (_, index) => signal(100 + index, { bar_t: index * minute }));
    const levels = [signal(1, { is_level: true, status: "active", bar_t: 20 * minute }), signal(2, { is_level: true, status: "tested" }), signal(3, { is_level: true, status: "broken" })];
    const rows = signalRows(source([...levels, ...markers], { 1: 101, 2: 99 }), 100, 24 * minute, minute);
    expect(rows.map((row) => row.signal.id)).toEqual([1, 2, ...Array.from({ length: 20 }, (_, index) => 124 - index)]);
    expect(rows[0]).toMatchObject({ price: 101, dist: 1, age: 4, badges: "strong · binance" });
    expect(rows[1].dist).toBeCloseTo(-1, 9);
    // without a last price the distance is taken from 1; a signal after the last bar is 0 bars old
    expect(signalRows(source([signal(9, { bar_t: 30 * minute })], { 9: 2 }), 0, 24 * minute, minute)[0]).toMatchObject({ dist: 100, age: 0 });
  });

  it("sorts by the column, by the size of the distance, and keeps ties in order", () => {
    const rows = signalRows(source([signal(1, {}), signal(2, {}), signal(3, {})], { 1: 103, 2: 98, 3: 101 }), 100, 0, minute);
    expect(sortSignalRows(rows, "dist", 1).map((row) => row.signal.id)).toEqual([3, 2, 1]);
    expect(sortSignalRows(rows, "price", -1).map((row) => row.signal.id)).toEqual([1, 3, 2]);
    expect(sortSignalRows(rows, "strength", -1).map((row) => row.signal.id)).toEqual([1, 2, 3]);
    expect(nextSort({ key: "dist", direction: 1 }, "dist")).toEqual({ key: "dist", direction: -1 });
    expect(nextSort({ key: "dist", direction: -1 }, "age")).toEqual({ key: "age", direction: 1 });
  });
});
