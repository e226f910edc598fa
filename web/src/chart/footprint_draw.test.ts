import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import type { FootprintBar } from "./footprint_bar";
import { drawFootprint, type FootprintScene } from "./footprint_draw";

// Records what reaches the canvas: texts with their font and place, outlines, filled areas and the order
// of the layers.
function recorder() {
  const texts: Array<{ text: string; font: string; x: number; y: number }> = [];
  const outlines: Array<[number, number, number, number]> = [];
  const layers: string[] = [];
  let fills = 0;
  const layer = (name: string) => layers.at(-1) !== name && layers.push(name);
  const ctx = {
    font: "", fillStyle: "", strokeStyle: "", lineWidth: 1, globalAlpha: 1, textAlign: "left", textBaseline: "alphabetic",
    fillRect: () => void (fills++, layer("fill")),
    strokeRect: (x: number, y: number, w: number, h: number) => void (outlines.push([x, y, w, h]), layer("outline")),
    fillText(text: string, x: number, y: number) {
      texts.push({ text, font: this.font, x, y });
      layer("text");
    },
  };
  // texts in reading order: rows top to bottom, each left to right
  const read = () => [...texts].sort((a, b) => a.y - b.y || a.x - b.x);
  return { ctx: ctx as unknown as CanvasRenderingContext2D, texts, read, outlines, layers, fills: () => fills };
}

const candle = (time: number): ChartCandle => ({ time, open: 100, high: 103, low: 99, close: 102, volume: 1, tb: 0, sv: 0, stb: 0 });
const candles = [candle(0), candle(60)];
// tick 1, one tick per row, 20 px per price unit
const scene = (bars: FootprintBar[], overrides: Partial<FootprintScene["settings"]> = {}, spacing = 120): FootprintScene => ({
  candles,
  visible: [0, 1],
  bars: new Map(bars.map((bar) => [bar.t, bar])),
  barSpacing: spacing,
  xOfBar: (index) => 60 + index * spacing,
  priceToY: (price) => 2100 - price * 20,
  plot: { w: 400, h: 300 },
  tickSize: 1,
  group: 1,
  colors: { up: "u", down: "d", deltaPos: "dp", deltaNeg: "dn", poc: "p", dim: "m", text: "t", mono: "mono", ui: "ui" },
  settings: { fpNumbers: "bidask", fpUnit: "base", fpImbalance: 3, fpImbalanceMin: 0, fpFont: 12, ...overrides },
});
const footprint: FootprintBar = { t: 60000, cells: [[99, 1500, 2], [100, 4, 40], [101, 0, 0]], delta: -1462, vol: 1546, poc: 99 };

describe("drawFootprint", () => {
  it("draws plain candles for bars without cells and counts none with cells", () => {
    const { ctx, texts, outlines, fills } = recorder();
    expect(drawFootprint(ctx, scene([]))).toBe(0);
    expect(texts).toEqual([]);
    expect(outlines).toEqual([]);
    expect(fills()).toBe(4); // wick and body of each bar
  });

  it("writes bid and ask, bold on the imbalanced side, outlines the POC and fills the delta/volume strip", () => {
    const { ctx, read, outlines, layers } = recorder();
    expect(drawFootprint(ctx, scene([footprint]))).toBe(1);
    const shown = read().map(({ text, font }) => (font.startsWith("bold") ? `*${text}` : text));
    // sell imbalances: row 99's bid 1500 ≥ 3 × row 100's ask 40, row 100's bid 4 ≥ 3 × row 101's ask 0
    expect(shown).toEqual(["0", "0", "*4", "40", "*2K", "2", "Δ -1.5K", "V 1.5K"]);
    expect(outlines.length).toBe(1);
    const [, top, , height] = outlines[0];
    expect([top, height]).toEqual([2100 - 99.5 * 20, 20]); // row 99 spans prices 98.5 to 99.5
    // cells, then the POC outline over them and the marks and centre candle, the numbers, the strip over
    // the cells, its numbers
    expect(layers).toEqual(["fill", "outline", "fill", "text", "fill", "text"]);
  });

  it("shows volumes in USD in the bid-and-ask layout only", () => {
    const usd = recorder();
    drawFootprint(usd.ctx, scene([footprint], { fpUnit: "usd", fpImbalance: 0 }));
    expect(usd.read().slice(4, 6).map((t) => t.text)).toEqual(["149K", "198"]);
    const delta = recorder();
    drawFootprint(delta.ctx, scene([footprint], { fpUnit: "usd", fpNumbers: "delta" }));
    expect(delta.read().slice(0, 3).map((t) => t.text)).toEqual(["0", "36", "-1K"]);
  });

  it("skips rows outside the canvas", () => {
    const { ctx, texts } = recorder();
    drawFootprint(ctx, scene([{ ...footprint, cells: [[200, 5, 5], [-100, 5, 5]] }]));
    expect(texts.map((t) => t.text)).toEqual(["Δ -1.5K", "V 1.5K"]);
  });
});
