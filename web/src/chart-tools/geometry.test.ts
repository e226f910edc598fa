import { describe, expect, it } from "vitest";
import { newDrawing, type Drawing, type Pt } from "./drawing";
import { fibLevels, hitTest, type Projection } from "./geometry";

// time and price are plot pixels, so every case reads in pixels
const proj: Projection = { x: (t) => t, y: (p) => p, w: 800, h: 600 };

function make(type: string, pts: Pt[], extra: Partial<Drawing> = {}): Drawing {
  return { ...newDrawing(type, pts[0]), pts, id: type, ...extra };
}

const at = (t: number, p: number): Pt => ({ t, p });
const trend = [at(100, 100), at(300, 300)];
const box = [at(100, 100), at(300, 200)];
const band = [at(100, 300), at(300, 320)];

describe("hit testing", () => {
  const cases: [string, Drawing, number, number, boolean][] = [
    ["hline 6 px above", make("hline", [at(500, 100)]), 20, 106, true],
    ["hline 7 px away", make("hline", [at(500, 100)]), 20, 107, false],
    ["hray 6 px left of its start", make("hray", [at(200, 100)]), 194, 100, true],
    ["hray 7 px left of its start", make("hray", [at(200, 100)]), 193, 100, false],
    ["hray far to the right", make("hray", [at(200, 100)]), 790, 104, true],
    ["vline 6 px right", make("vline", [at(200, 100)]), 206, 500, true],
    ["vline 7 px right", make("vline", [at(200, 100)]), 207, 500, false],
    ["trend near the segment", make("trend", trend), 200, 206, true],
    ["trend 7 px off the segment", make("trend", trend), 200, 210, false],
    ["trend past its end", make("trend", trend), 340, 340, false],
    ["trend past its end, extended right (not hit)", make("trend", trend, { extR: true }), 340, 340, false],
    ["ray past its second point", make("ray", trend), 340, 340, true],
    ["ray before its first point", make("ray", trend), 60, 60, false],
    ["extended before its first point", make("extended", trend), 60, 60, true],
    ["filled rect inside", make("rect", box), 200, 150, true],
    ["unfilled rect inside", make("rect", box, { fill: false }), 200, 150, false],
    ["unfilled rect near its top", make("rect", box, { fill: false }), 200, 104, true],
    ["unfilled rect 6 px outside", make("rect", box, { fill: false }), 200, 94, true],
    ["unfilled rect 7 px outside", make("rect", box, { fill: false }), 200, 93, false],
    ["text 40 × 12 px away", make("text", [at(200, 200)]), 240, 212, true],
    ["text 41 px away", make("text", [at(200, 200)]), 241, 200, false],
    ["text 13 px away", make("text", [at(200, 200)]), 200, 213, false],
    ["frvp at the top of its band", make("frvp", band), 200, 2, true],
    ["frvp at the bottom of its band", make("frvp", band), 300, 598, true],
    ["frvp right of its band", make("frvp", band), 301, 310, false],
    ["tpo anywhere in its band", make("tpo", band), 150, 40, true],
    ["tpo left of its band", make("tpo", band), 99, 310, false],
    ["fibret near level 0.5", make("fibret", trend), 200, 204, true],
    ["fibret between levels", make("fibret", trend), 200, 230, false],
    ["fibret 6 px left of the points", make("fibret", trend), 94, 300, true],
    ["fibret 7 px left of the points", make("fibret", trend), 93, 300, false],
    ["fibret right of the points, extended", make("fibret", trend, { fib: { ...newDrawing("fibret", trend[0]).fib!, extend: true } }), 700, 300, true],
    ["brush near a segment", make("brush", [at(100, 100), at(150, 100), at(150, 150)]), 155, 125, true],
    ["brush 10 px off", make("brush", [at(100, 100), at(150, 100), at(150, 150)]), 160, 125, false],
    ["hidden drawing", make("hline", [at(500, 100)], { hidden: true }), 20, 100, false],
  ];
  it.each(cases)("%s", (_name, d, x, y, hit) => {
    expect(hitTest([d], x, y, proj, null)?.id ?? null).toBe(hit ? d.id : null);
  });

  it("finds a Fibonacci level only while it is enabled", () => {
    const d = make("fibret", trend);
    d.fib!.levels = d.fib!.levels.map((level) => ({ ...level, on: level.v !== 0.5 }));
    expect(hitTest([d], 200, 204, proj, null)).toBeNull();
  });

  it("offers handles only on the selected, unlocked drawing, and hits the top drawing first", () => {
    const d = make("trend", trend);
    expect(hitTest([d], 104, 104, proj, "trend")).toEqual({ id: "trend", kind: "pt", i: 0 });
    expect(hitTest([d], 298, 303, proj, "trend")).toEqual({ id: "trend", kind: "pt", i: 1 });
    expect(hitTest([d], 104, 104, proj, null)).toEqual({ id: "trend", kind: "body", i: -1 });
    expect(hitTest([{ ...d, locked: true }], 104, 104, proj, "trend")).toEqual({ id: "trend", kind: "body", i: -1 });
    const below = { ...make("hline", [at(0, 150)]), id: "below" };
    const above = { ...make("hline", [at(0, 152)]), id: "above" };
    expect(hitTest([below, above], 400, 151, proj, null)?.id).toBe("above");
  });

  it("skips drawings with points that cannot be placed, but not the axis lines", () => {
    const offScale: Projection = { ...proj, x: (t) => (t > 1000 ? null : t) };
    expect(hitTest([make("trend", [at(100, 100), at(2000, 300)])], 100, 100, offScale, null)).toBeNull();
    expect(hitTest([make("hline", [at(5000, 100)])], 20, 100, offScale, null)?.id).toBe("hline");
  });
});

describe("Fibonacci levels", () => {
  it("puts a retracement's level 0 at the second point and level 1 at the first", () => {
    const levels = fibLevels(make("fibret", [at(0, 100), at(10, 200)]));
    expect(levels.find((l) => l.v === 0)?.price).toBe(200);
    expect(levels.find((l) => l.v === 1)?.price).toBe(100);
    expect(levels.find((l) => l.v === 0.5)?.price).toBe(150);
  });

  it("projects an extension's first move from the third point, or the second while there is none", () => {
    const two = fibLevels(make("fibext", [at(0, 100), at(10, 200)]));
    expect(two.find((l) => l.v === 1)?.price).toBe(300);
    const three = fibLevels(make("fibext", [at(0, 100), at(10, 200), at(20, 150)]));
    expect(three.map((l) => l.price)).toEqual([150, 211.8, 250, 277.2, 311.8, 350, 411.8].map((p) => expect.closeTo(p, 6)));
  });
});
