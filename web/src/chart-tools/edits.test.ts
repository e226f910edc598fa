import { describe, expect, it } from "vitest";
import { newDrawing } from "./drawing";
import { duplicateOf, reorder, reverseFib, type OrderMove } from "./edits";

const ids = (list: unknown[]) => list.map((d) => (d as { id: string }).id).join("");

describe("drawing order", () => {
  it.each([
    ["c", "forward", "abc"],
    ["c", "front", "abc"],
    ["a", "backward", "abc"],
    ["a", "back", "abc"],
    ["a", "front", "bca"],
    ["a", "forward", "bac"],
    ["c", "backward", "acb"],
    ["b", "back", "bac"],
  ] as [string, OrderMove, string][])("moves %s %s to give %s", (id, move, after) => {
    const list = ["a", "b", "c"].map((x) => ({ id: x }));
    reorder(list, id, move);
    expect(ids(list)).toBe(after);
  });
});

describe("edits of one drawing", () => {
  it("duplicates 3 bars later at the same prices with a new id", () => {
    const d = newDrawing("trend", { t: 1000, p: 50 });
    d.pts.push({ t: 5000, p: 60 });
    const copy = duplicateOf(d, 60000);
    expect(copy.id).not.toBe(d.id);
    expect(copy.id.startsWith("d")).toBe(true);
    expect(copy.pts).toEqual([{ t: 181000, p: 50 }, { t: 185000, p: 60 }]);
    expect(d.pts[0].t).toBe(1000);
  });

  it("reverses a Fibonacci direction by swapping the first two points, and twice restores them", () => {
    const d = newDrawing("fibret", { t: 1, p: 10 });
    d.pts.push({ t: 2, p: 20 });
    reverseFib(d);
    expect([d.pts, d.reversed]).toEqual([[{ t: 2, p: 20 }, { t: 1, p: 10 }], true]);
    reverseFib(d);
    expect([d.pts, d.reversed]).toEqual([[{ t: 1, p: 10 }, { t: 2, p: 20 }], false]);
  });
});
