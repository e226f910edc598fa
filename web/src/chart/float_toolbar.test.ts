import { describe, expect, it } from "vitest";
import { geometryKey, loadGeometry, placement } from "./float_toolbar";

const storage = (value: string | null) => ({ getItem: () => value });

describe("toolbar geometry", () => {
  it.each([
    ["a stored place", JSON.stringify({ right: 30, top: 50, w: 200 }), { right: 30, top: 50, w: 200 }],
    ["no width", JSON.stringify({ right: 30, top: 50 }), { right: 30, top: 50, w: 0 }],
    ["nothing stored", null, { right: 8, top: 8, w: 0 }],
    ["not JSON", "{right:", { right: 8, top: 8, w: 0 }],
    ["a text where a number belongs", JSON.stringify({ right: "30", top: 50 }), { right: 8, top: 8, w: 0 }],
    ["an array", "[1,2]", { right: 8, top: 8, w: 0 }],
    ["null", "null", { right: 8, top: 8, w: 0 }],
  ])("%s", (_, stored, want) => {
    expect(loadGeometry(storage(stored), false)).toEqual(want);
  });

  it("keeps the desktop and phone places apart", () => {
    expect([geometryKey(false), geometryKey(true)]).toEqual(["ks:tbgeom:desk", "ks:tbgeom:phone"]);
  });

  const frame = { plotW: 900, wrapW: 970, wrapH: 500, barW: 300, barH: 30 };
  it.each([
    ["inside the plot", { right: 20, top: 40, w: 0 }, { right: 90, top: 40, width: null }],
    ["beyond the plot's left edge stops 4 px inside it", { right: 5000, top: 40, w: 0 }, { right: 70 + 900 - 300 - 4, top: 40, width: null }],
    ["beyond the right edge and the top", { right: -50, top: -9, w: 0 }, { right: 74, top: 4, width: null }],
    ["below the bottom", { right: 8, top: 900, w: 0 }, { right: 78, top: 500 - 30 - 4, width: null }],
    ["a chosen width capped at the plot", { right: 8, top: 8, w: 2000 }, { right: 74, top: 8, width: 892 }],
  ])("%s", (_, geom, want) => {
    expect(placement(geom, frame)).toEqual(want);
  });

  it("takes the wrapper less 80 px as the plot while the plot has no width", () => {
    expect(placement({ right: 8, top: 8, w: 0 }, { ...frame, plotW: 0 }).right).toBe(80 + 8);
  });
});
