// One redraw of the drawing layer and one hover hit test, against their shares of a 16.7 ms frame: 200
// drawings of every type in turn (trend lines, rays, boxes, strokes, text, Fibonacci retracements and
// extensions, fixed-range volume profiles and TPO ranges of 60 to 250 bars) over 1000 one-minute candles
// on an 1800 × 900 plot. The redraw target is a quarter of the frame, the hit test's 0.05 of it, tested at
// a point that hits nothing so that every drawing is tried. The canvas takes the fills, strokes and texts
// without drawing them: the page's own work. Prints the medians, the ratios to the budgets and the load.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/drawings_bench.ts)
import { loadavg } from "node:os";
import type { ChartCandle } from "../../web/src/chart/candles";
import { newDrawing, type Drawing } from "../../web/src/chart-tools/drawing";
import { hitTest, type Projection } from "../../web/src/chart-tools/geometry";
import { paintList } from "../../web/src/chart-tools/paint";
import type { PaintScene } from "../../web/src/chart-tools/scene";

const rounds = 80;
const frameMs = 16.7;
const redrawBudget = 0.25;
const hitBudget = 0.05;
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const bars = 1000;
const minute = 60000;
const start = Date.UTC(2025, 0, 1, 9);
const candles: ChartCandle[] = Array.from({ length: bars }, (_, i) => {
  const mid = 60000 + 300 * Math.sin(i / 60) + (i % 17);
  return { time: (start + i * minute) / 1000, open: mid - 8, high: mid + 25, low: mid - 25, close: mid + 8, volume: 10 + (i % 7), tb: 5, sv: 0, stb: 0 };
});

const w = 1800;
const h = 900;
const lo = 59600;
const hi = 60400;
const proj: Projection = {
  x: (t) => ((t - start) / minute + 0.5) * (w / bars),
  y: (p) => h - ((p - lo) / (hi - lo)) * h,
  w, h,
};
const theme = { bg: "#131722", text: "#d1d4dc", dim: "#787b86", accent: "#2962ff", up: "#26a69a", down: "#ef5350", poc: "#f0b90b", font: "sans-serif", mono: "monospace" };
const scene: PaintScene = { proj, precision: 1, tick: 0.1, tfMs: minute, candles, theme };

const types = ["trend", "ray", "extended", "hline", "hray", "vline", "rect", "brush", "text", "fibret", "fibext", "frvp", "tpo"];
const list: Drawing[] = Array.from({ length: 200 }, (_, i) => {
  const type = types[i % types.length];
  const first = (i * 37) % (bars - 260);
  const span = 60 + ((i * 53) % 190);
  const at = (bar: number, price: number) => ({ t: start + bar * minute, p: price });
  const d = newDrawing(type, at(first, 59700 + ((i * 31) % 500)));
  d.id = `d${i}`;
  d.pts.push(at(first + span, 59750 + ((i * 17) % 500)));
  if (type === "fibext") d.pts.push(at(first + span + 20, 59900));
  if (type === "brush") for (let k = 0; k < 40; k++) d.pts.push(at(first + span + k, 59800 + (k % 9) * 5));
  if (type === "text") d.label = `note ${i}`;
  else if (i % 5 === 0) d.label = `label ${i}`;
  return d;
});

let sink = 0;
const count = () => void sink++;
const ctx = {
  fillStyle: "", strokeStyle: "", lineWidth: 1, font: "", textAlign: "left", textBaseline: "alphabetic",
  save: count, restore: count, beginPath: count, moveTo: count, lineTo: count, rect: count, clip: count, arc: count, roundRect: count,
  stroke: count, fill: count, strokeRect: count, fillRect: count, fillText: count, setLineDash: count,
  getLineDash: () => [], measureText: (text: string) => ({ width: text.length * 6 }),
} as unknown as CanvasRenderingContext2D;

const redraw: number[] = [];
const hits: number[] = [];
for (let round = 0; round < rounds; round++) {
  let at = performance.now();
  sink += paintList(ctx, list, scene, "d7").length;
  redraw.push(performance.now() - at);
  at = performance.now();
  // over the price axis's edge of the plot, left of every band: nothing is there
  sink += hitTest(list, 1, 899, proj, "d7") === null ? 1 : 0;
  hits.push(performance.now() - at);
}
const [redrawMs, hitMs] = [median(redraw), median(hits)];
const line = (name: string, ms: number, budget: number) =>
  `${name}: ${ms.toFixed(3)} ms; budget ${(budget * frameMs).toFixed(3)} ms (${budget} of a ${frameMs} ms frame); ratio ${(ms / (budget * frameMs)).toFixed(3)} (target ≤ 1)`;
console.log(line(`redraw of ${list.length} drawings over ${bars} candles`, redrawMs, redrawBudget));
console.log(line(`hover hit test over ${list.length} drawings`, hitMs, hitBudget));
console.log(`load average ${loadavg().map((v) => v.toFixed(2)).join(" ")} (check ${sink > 0 ? "ok" : "-"})`);
