import { describe, expect, it } from "vitest";
import type { ChartCandle } from "../chart/candles";
import { tpoLetters } from "../chart/volume_profile";
import { canvasProbe } from "./canvas_probe.testing";
import { fitToDraw, newDrawing } from "./drawing";
import { hitTest } from "./geometry";
import { paintList } from "./paint";
import { paintTpo } from "./paint_range";
import { priceTag } from "./price_tags";
import type { PaintScene } from "./scene";

const halfHourMs = 1800000;
const theme = { bg: "#000", text: "#fff", dim: "#888", accent: "#08f", up: "#0f0", down: "#f00", poc: "#ff0", font: "sans", mono: "mono" };
const candles: ChartCandle[] = Array.from({ length: 60 }, (_, i) =>
  ({ time: (i * halfHourMs) / 1000, open: 100, high: 101, low: 99, close: 100, volume: 5, tb: 2, sv: 0, stb: 0 }));
// a time axis of one pixel per 10 s, a price axis of 1000 px per price unit
const scene: PaintScene = {
  proj: { x: (t) => t / 10000, y: (p) => 120000 - p * 1000, w: 12000, h: 120000 },
  precision: 2, tick: 0.01, tfMs: halfHourMs, candles, theme,
};

const malformed: unknown[] = [
  null, 7, "text", [], {},
  { ...newDrawing("nosuch", { t: 0, p: 100 }) },
  { ...newDrawing("trend", { t: 0, p: 100 }) },
  { ...newDrawing("trend", { t: 0, p: 100 }), pts: [{ t: 0, p: 100 }, { t: Number.NaN, p: 1 }] },
  { ...newDrawing("trend", { t: 0, p: 100 }), pts: [{ t: 0, p: 100 }, { t: "5", p: 1 }] },
  { ...newDrawing("hline", { t: 0, p: 100 }), color: 5 },
  { ...newDrawing("hline", { t: 0, p: 100 }), width: "2" },
  { ...newDrawing("hline", { t: 0, p: 100 }), locked: "yes" },
  { ...newDrawing("fibret", { t: 0, p: 100 }), pts: [{ t: 0, p: 100 }, { t: 1, p: 2 }], fib: { levels: "all" } },
  { ...newDrawing("frvp", { t: 0, p: 100 }), pts: [{ t: 0, p: 100 }, { t: 1, p: 2 }], frvp: { rows: "many" } },
  { ...newDrawing("hline", { t: 0, p: 100 }), type: "measure" },
];

describe("stored drawings", () => {
  it("skips every malformed record in drawing and hit testing, throws nothing and leaves the list as it was", () => {
    const before = JSON.stringify(malformed);
    const probe = canvasProbe();
    expect(paintList(probe.ctx, malformed, scene, null)).toEqual([]);
    expect(probe.calls()).toBe(0);
    expect(hitTest(malformed, 0, 2000, scene.proj, null)).toBeNull();
    expect(JSON.stringify(malformed)).toBe(before);
    expect(malformed.filter(fitToDraw)).toEqual([]);
  });

  it("draws a well-formed drawing beside malformed ones", () => {
    const good = newDrawing("text", { t: 100000, p: 100 });
    const probe = canvasProbe();
    expect(paintList(probe.ctx, [...malformed, good], scene, null)).toEqual([good]);
    expect(probe.texts.map((t) => t.text)).toEqual(["Text"]);
  });
});

describe("range drawings", () => {
  it("letters only the first 52 periods of a longer TPO range", () => {
    const d = newDrawing("tpo", { t: 0, p: 100 });
    d.pts.push({ t: 60 * halfHourMs, p: 100 });
    const probe = canvasProbe();
    paintTpo(probe.ctx, d, [{ x: 0, y: 0 }, { x: 10800, y: 0 }], scene);
    const letters = probe.texts.filter((t) => t.text.length === 1);
    expect(new Set(letters.map((t) => t.text))).toEqual(new Set(tpoLetters.split("")));
    const rows = new Map<number, number>();
    for (const t of letters) rows.set(t.y, (rows.get(t.y) ?? 0) + 1);
    expect(Math.max(...rows.values())).toBe(52);
  });
});

describe("price tags", () => {
  it.each([
    ["well above the live label", 250, 250],
    ["16 px above it", 284, 284],
    ["just inside the label's reach", 285, 333],
    ["40 px below it", 340, 333],
    ["41 px below it", 341, 341],
  ])("a tag %s is drawn at its place or 33 px under the close", (_name, y, drawnAt) => {
    const probe = canvasProbe();
    priceTag(probe.ctx, { w: 500, axisW: 60, liveY: 300, mono: "mono" }, y, "1.00", "#4c8dff", "#fff");
    expect(probe.texts[0].y).toBe(drawnAt);
    expect(probe.boxes[0]).toMatchObject({ x: 500, y: drawnAt - 8, w: 60, h: 16 });
  });
});

describe("stored drawings of any shape", () => {
  // xorshift32, so that a failure names its seed and comes back
  const rng = (seed: number) => () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 2 ** 32;
  };
  const oddValues = [null, undefined, 0, -1, 1e308, Number.NaN, Infinity, "", "x", true, [], {}, [{}], { levels: [{}] }];

  it("never throws in drawing or hit testing, whatever a field holds", () => {
    const types = ["hline", "hray", "vline", "text", "trend", "ray", "extended", "rect", "fibret", "fibext", "frvp", "tpo", "brush"];
    for (let seed = 1; seed <= 300; seed++) {
      const next = rng(seed);
      const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
      const d = structuredClone(newDrawing(pick(types), { t: 60000 * Math.floor(next() * 60), p: 99 + next() * 2 })) as unknown as Record<string, unknown>;
      (d.pts as unknown[]).push({ t: 60000 * Math.floor(next() * 60), p: 99 + next() * 2 }, { t: 0, p: 100 });
      const keys = Object.keys(d);
      for (let change = 0; change < 3; change++) d[pick(keys)] = pick(oddValues);
      const probe = canvasProbe();
      expect(() => paintList(probe.ctx, [d], scene, String(d.id)), `seed ${seed}`).not.toThrow();
      expect(() => hitTest([d], 100, 2000, scene.proj, String(d.id)), `seed ${seed}`).not.toThrow();
    }
  });
});
