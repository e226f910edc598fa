import { describe, expect, it } from "vitest";
import { drawDepth, drawProfile, type DepthScene } from "./book_depth";
import { drawHeat, thermalRamp } from "./book_heat";
import { autoBucket, bookLegend, BookState, type BookSnap } from "./book_state";
import { studyCanvas } from "./canvas_recorder.testing";
import { studyDefaults, type StudyOptions } from "./study_options";

const options = (change: Partial<StudyOptions> = {}): StudyOptions => ({ ...structuredClone(studyDefaults), ...change });
const now = 10_000_000;
// price 100 at y 200, 1 px per price unit; one second a pixel, now at x 400
const scene = (notes: string[] = []): DepthScene => ({
  w: 400, h: 400, now,
  x: (t) => 400 - (now - t) / 1000,
  y: (price) => 300 - price,
  note: (text) => notes.push(text),
  colors: { up: "#00ff00", down: "#ff0000", bg: "#000000", text: "#ffffff", mono: "monospace" },
  price: (value) => value.toFixed(1),
  profileShown: false,
});
const book = (change: Partial<BookState> = {}) => Object.assign(new BookState(), { tickSz: 1, bucket: 1, synced: true, mid: 100 }, change);

describe("the book's bucket and history", () => {
  it("picks about 220 buckets across the range unless a bucket is set", () => {
    expect(autoBucket(0, 0.03, 100000, 0.1)).toBe(273);
    expect(autoBucket(2.4, 0.03, 100000, 0.1)).toBe(2);
    expect(autoBucket(0, 0.03, 1, 0.1)).toBe(1);
  });

  it("empties the history when the bucket changes, and keeps only the last 30 minutes of snapshots", () => {
    const state = book();
    state.ask(273);
    const snap = (t: number): BookSnap => ({ t, m: 100, l: [[100, 1, 0]] });
    state.take({ tick: 0.1, bucket: 273, synced: true, mid: 100, snaps: [snap(now - 1800001), snap(now - 1800000), snap(now - 1000)] }, now);
    expect(state.snaps.map((s) => s.t)).toEqual([now - 1800000, now - 1000]);
    expect(state.since()).toBe(now - 1000);
    state.ask(273);
    expect(state.snaps).toHaveLength(2);
    state.ask(2);
    expect(state.snaps).toEqual([]);
  });

  it("keeps the live book when an answer has none, and writes the ±1 % legend", () => {
    const state = book({ live: { bids: [[99, 2], [98, 5], [90, 100]], asks: [[101, 1]] } });
    state.take({ synced: true, mid: 100, live: null }, now);
    expect(state.live?.asks).toEqual([[101, 1]]);
    // the bid at 90 lies beyond 1 %, and the one at 98 too
    expect(bookLegend(state)).toBe("±1%: bid $198 · ask $101 (66% bid)");
    expect(bookLegend(book({ synced: false }))).toBe("connecting…");
    expect(bookLegend(book({ live: { bids: [], asks: [] } }))).toBe("±1%: bid $0.000 · ask $0.000 (0% bid)");
  });
});

describe("drawHeat", () => {
  it("ramps from deep blue to white", () => {
    expect(thermalRamp(0)).toEqual([11, 29, 77]);
    expect(thermalRamp(1)).toEqual([255, 255, 254]);
    expect(thermalRamp(-1)).toEqual([11, 29, 77]);
  });

  it("paints at most 24 fills however many cells, a level with both sizes as a bid", () => {
    const snaps: BookSnap[] = Array.from({ length: 300 }, (_, i) => ({
      t: now - 299000 + i * 1000, m: 100,
      l: Array.from({ length: 200 }, (_, k): [number, number, number] => [k, k % 3 === 0 ? (k % 17) + 1 : 0, k % 3 === 0 ? 0 : (k % 13) + 1]),
    }));
    const canvas = studyCanvas();
    drawHeat(canvas.ctx, book({ snaps }), options({ heatWindow: 30 }), scene());
    expect(canvas.fills.length).toBeLessThanOrEqual(24);
    expect(canvas.fills.reduce((n, fill) => n + fill.rects.length, 0)).toBeGreaterThan(10000);

    const both = studyCanvas();
    drawHeat(both.ctx, book({ snaps: [{ t: now - 1000, m: 100, l: [[100, 5, 9]] }] }), options({ heatBid: "#0000ff" }), scene());
    // its bid size against the scale of both sizes: 5 / 14 lands in bin 6 of the bid hue
    expect(both.fills.map((fill) => fill.color)).toEqual([`rgba(0,0,255,${Math.round((0.1 + 0.9 * (7 / 12)) * 0.85 * 1000) / 1000})`]);
  });

  it("bins each cell by the 0.6th power of its intensity, on both sides of every bin's floor", () => {
    // four levels at the scale (the 97th percentile of 100) and one level per intensity to bin
    const scale = 1e6;
    // under 0.04 a cell is left out
    const wanted = [0.0399, 0.0401, 0.05, 0.2, 0.5, 0.9999, 1];
    const floors = Array.from({ length: 12 }, (_, b) => (b / 12) ** (1 / 0.6));
    const near = floors.slice(1).flatMap((f) => [f * (1 - 1e-9), f * (1 + 1e-9)]);
    const values = [...wanted, ...near].slice(0, 96);
    const l: Array<[number, number, number]> = values.map((v, i) => [i + 1, (v * scale) / (i + 1), 0]);
    for (let k = 97; k <= 100; k++) l.push([k, scale / k, 0]);
    const canvas = studyCanvas();
    drawHeat(canvas.ctx, book({ snaps: [{ t: now - 1000, m: 100, l }] }), options({ heatBid: "#0000ff", heatOpacity: 1 }), { ...scene(), y: (p) => 300 - p / 10 });
    const alphaOf = (v: number) => Math.round((0.1 + 0.9 * ((Math.min(11, Math.floor(v ** 0.6 * 12)) + 1) / 12)) * 1000) / 1000;
    const got = new Map<number, number>();
    for (const fill of canvas.fills) for (const [, y] of fill.rects) got.set(Math.round((300 - y) * 10 - 1), Number(fill.color.split(",")[3].slice(0, -1)));
    values.forEach((v, i) => expect(got.get(i + 1), `v ${v}`).toBe(v < 0.04 ? undefined : alphaOf(v)));
  });

  it("thins columns closer than 2 px and notes why it draws nothing", () => {
    // snapshots every 500 ms are half a pixel apart: every fourth is kept
    const snaps: BookSnap[] = Array.from({ length: 20 }, (_, i) => ({ t: now - 10000 + i * 500, m: 100, l: [[100, 1, 0]] }));
    const canvas = studyCanvas();
    drawHeat(canvas.ctx, book({ snaps }), options(), scene());
    expect(canvas.fills.flatMap((fill) => fill.rects).map(([x]) => x)).toEqual([390, 392, 394, 396, 398]);

    const notes: string[] = [];
    drawHeat(studyCanvas().ctx, book({ synced: false, bookNote: "BTCUSDT: no tick size" }), options(), scene(notes));
    drawHeat(studyCanvas().ctx, book(), options(), scene(notes));
    expect(notes).toEqual(["Order book heatmap: connecting to Binance perp depth… BTCUSDT: no tick size", "Order book heatmap: collecting…"]);
  });
});

describe("drawDepth and drawProfile", () => {
  const live = { bids: [[99, 1], [98, 2], [97, 3], [96, 4], [95, 5], [94, 6], [93, 7]] as [number, number][],
    asks: [[101, 1], [102, 2], [103, 3], [104, 4], [105, 5]] as [number, number][] };
  const askRows = (texts: Array<{ text: string; y: number }>) => texts.filter((t) => t.y < 200 && /^\d+\.\d$/.test(t.text));

  it("draws only the ask rows there are, and treats a group of 0 as 1", () => {
    const canvas = studyCanvas();
    drawDepth(canvas.ctx, book({ live }), options({ depthLevels: 30, depthGroup: 0 }), scene());
    expect(askRows(canvas.texts).map((t) => t.text)).toEqual(["101.0", "102.0", "103.0", "104.0", "105.0"]);
    const grouped = studyCanvas();
    drawDepth(grouped.ctx, book({ live }), options({ depthLevels: 30, depthGroup: 2 }), scene());
    expect(askRows(grouped.texts).map((t) => t.text)).toEqual(["100.0", "102.0", "104.0"]);
  });

  it("moves the ladder left of the profile when both show", () => {
    const alone = studyCanvas();
    const beside = studyCanvas();
    drawDepth(alone.ctx, book({ live }), options(), scene());
    drawDepth(beside.ctx, book({ live }), options({ profWidth: 100 }), { ...scene(), profileShown: true });
    expect(alone.boxes[0].rect[0] - beside.boxes[0].rect[0]).toBe(108);
    expect(alone.boxes[0].rect[0]).toBe(400 - 180);
  });

  it("draws the profile from the right edge, scaled to the largest level in range", () => {
    const canvas = studyCanvas();
    drawProfile(canvas.ctx, book({ live }), options({ profWidth: 140, obRange: 5 }), scene());
    const bars = canvas.fills.flatMap((fill) => fill.rects);
    // 95 to 105 lie within 5 % of 100; the largest of them is 5
    expect(bars).toHaveLength(10);
    expect(bars.find(([, y]) => y === 300 - 96)).toEqual([400 - 140, 204, 140, 1]);
    const notes: string[] = [];
    drawProfile(canvas.ctx, book({ live: null }), options(), scene(notes));
    drawDepth(canvas.ctx, book({ live: null }), options(), scene(notes));
    expect(notes).toEqual(["OB profile: connecting…", "OB depth: connecting…"]);
  });
});
