// The chart studies' two heavy pieces of work, each beside its anchor in the same run:
// - one order-book heatmap paint of 30 minutes of one-second snapshots × 220 levels, against half a 16.7 ms
//   frame: at the chart's default spacing of 8 px a one-minute bar (240 px, 120 columns after thinning) and
//   zoomed in to a pixel a second (1800 px, 900 columns);
// - `liquidationLevels` over 3000 one-minute candles with every leverage bucket and Binance's five-minute
//   open interest rising every ten minutes (3000 levels), against ten plain passes over the same candles (each summing the typical price and
//   keeping the running low and high). Target: at most 4 times the ten passes.
// The canvas is a context that takes the paths and fills without drawing them: the page's own work. Prints
// the medians, the ratios and the machine load.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/studies_bench.ts)
import { loadavg } from "node:os";
import { drawHeat } from "../../web/src/chart/book_heat";
import { BookState, type BookSnap } from "../../web/src/chart/book_state";
import type { ChartCandle } from "../../web/src/chart/candles";
import { liquidationLevels, type OiPoint } from "../../web/src/chart/liq_heat";
import { studyDefaults, type StudyOptions } from "../../web/src/chart/study_options";

const rounds = 60;
const frameMs = 16.7;
const heatBudget = 0.5;
const lhTarget = 4;
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const so: StudyOptions = { ...structuredClone(studyDefaults), heatWindow: 30 };

// ---- heatmap
const now = Date.UTC(2025, 0, 1);
const levels = 220;
const snaps: BookSnap[] = Array.from({ length: 1800 }, (_, i) => ({
  t: now - 1799000 + i * 1000, m: 60000,
  l: Array.from({ length: levels }, (_, k): [number, number, number] => {
    const index = 2160 + k;
    const size = ((i * 7 + k * 13) % 97) + 1;
    return k < levels / 2 ? [index, size, 0] : [index, 0, size];
  }),
}));
const book = Object.assign(new BookState(), { tickSz: 0.1, bucket: 273, synced: true, mid: 60000, snaps });
let sink = 0;
const ctx = {
  fillStyle: "", beginPath: () => {}, fill: () => void sink++,
  rect: (x: number, y: number, w: number, h: number) => void (sink += x + y + w + h > 0 ? 0 : 1),
} as unknown as CanvasRenderingContext2D;
const bottom = 2160 * 27.3;
const sceneAt = (pxPerSecond: number) => ({
  w: 1800, h: 900, now, note: () => {},
  x: (t: number) => 1800 - ((now - t) / 1000) * pxPerSecond,
  y: (price: number) => 900 - ((price - bottom) / (levels * 27.3)) * 900,
});
const zooms = [{ name: "default zoom", scene: sceneAt(8 / 60) }, { name: "a pixel a second", scene: sceneAt(1) }];

// ---- liquidation levels
const bars = 3000;
const minute = 60000;
const candles: ChartCandle[] = Array.from({ length: bars }, (_, i) => {
  const mid = 60000 + 400 * Math.sin(i / 40) + (i % 13);
  return { time: (now + i * minute) / 1000, open: mid, high: mid + 30, low: mid - 30, close: mid + 5, volume: 1, tb: 0, sv: 0, stb: 0 };
});
// Binance's five-minute open-interest points, down 50000 USD and up 150000 by turns: a rise every ten
// minutes, on one candle in ten
const oi: OiPoint[] = Array.from({ length: bars / 5 }, (_, i) => ({
  ts: now + (i + 1) * 5 * minute, exchange: "binance", usd: 1e9 + Math.ceil(i / 2) * 1e5 - (i % 2) * 1.5e5,
}));

function tenPasses(): number {
  let check = 0;
  for (let pass = 0; pass < 10; pass++) {
    let sum = 0;
    let low = Infinity;
    let high = -Infinity;
    for (const c of candles) {
      sum += (c.high + c.low + c.close) / 3;
      low = Math.min(low, c.low);
      high = Math.max(high, c.high);
    }
    check += sum + low + high;
  }
  return check;
}

const heat: number[][] = zooms.map(() => []);
const lh: number[] = [];
const anchor: number[] = [];
let check = 0;
for (let round = 0; round < rounds; round++) {
  let at = 0;
  zooms.forEach((zoom, i) => {
    at = performance.now();
    drawHeat(ctx, book, so, zoom.scene);
    heat[i].push(performance.now() - at);
  });
  at = performance.now();
  check += liquidationLevels(candles, minute, oi, so).length;
  lh.push(performance.now() - at);
  at = performance.now();
  check += tenPasses() > 0 ? 1 : 0;
  anchor.push(performance.now() - at);
}
const [lhMs, anchorMs] = [median(lh), median(anchor)];
zooms.forEach((zoom, i) => {
  const heatMs = median(heat[i]);
  console.log(`heatmap paint (1800 snapshots × ${levels} levels, ${zoom.name}): ${heatMs.toFixed(3)} ms, ${(heatMs / frameMs).toFixed(3)} of a frame (budget ${heatBudget})`);
});
console.log(`liquidationLevels over ${bars} candles: ${lhMs.toFixed(3)} ms; ten passes ${anchorMs.toFixed(3)} ms; ratio ${(lhMs / anchorMs).toFixed(2)} (target ≤ ${lhTarget})`);
console.log(`load average ${loadavg().map((v) => v.toFixed(2)).join(" ")} (check ${check + sink > 0 ? "ok" : "-"})`);
