// One live refresh of the price chart's indicators (`refreshLast`, the work of `refreshIndicatorsLast`): ten
// indicators (SMA 20 and 50, EMA 20 and 200, WMA 20, Bollinger 20 and 50, a daily session VWAP with two σ
// bands, an anchored VWAP with three from 15,000 bars back, an SMA of hl2) over 20,000 one-minute candles
// brought up to date after the last candle moved, each line's last point patched, beside its anchor in the
// same run: ten bare SMA 20 passes over the same closes.
// Target: at most 2 times the anchor. The chart is a stub that takes the points without drawing them.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/indicators_bench.ts)
import { loadavg } from "node:os";
import type { ChartCandle } from "../../web/src/chart/candles";
import { IndicatorLines } from "../../web/src/chart/indicator_lines";
import { sma } from "../../web/src/chart/indicator_math";
import type { Indicator } from "../../web/src/chart/indicators";
import { fakeContext, fakeSurface } from "../../web/src/chart/surface_fake.testing";

const rounds = 40;
const target = 2;
const bars = 20000;
const minute = 60000;
const start = Date.UTC(2025, 0, 1);
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const candles: ChartCandle[] = Array.from({ length: bars }, (_, i) => {
  const mid = 60000 + 400 * Math.sin(i / 40) + (i % 13);
  return { time: (start + i * minute) / 1000, open: mid, high: mid + 30, low: mid - 30, close: mid + 5, volume: 1 + (i % 7), tb: 0, sv: 0, stb: 0 };
});
const closes = candles.map((c) => c.close);

const ind = (id: string, type: string, p: Record<string, unknown>): Indicator => ({ id, type, visible: true, width: 1, p });
const indicators = [
  ind("a", "sma", { period: 20 }), ind("b", "sma", { period: 50 }), ind("c", "ema", { period: 20 }), ind("d", "ema", { period: 200 }),
  ind("e", "wma", { period: 20 }), ind("f", "bb", { period: 20, mult: 2 }), ind("g", "bb", { period: 50, mult: 2.5 }),
  ind("h", "vwap", { mode: "session", period: "day", sigma: 2 }), ind("i", "vwap", { mode: "anchored", sigma: 3, anchorTime: start + 5000 * minute }),
  ind("j", "sma", { period: 20, source: "hl2" }),
];

let sink = 0;
const series = () => ({
  setData: () => {}, applyOptions: () => {}, priceToCoordinate: () => 0,
  update: (point: { value: number }) => void (sink += point.value > 0 ? 1 : 0),
});
const chart = { addLineSeries: series, removeSeries: () => {}, timeScale: () => ({ coordinateToLogical: () => 0 }) };
const lines = new IndicatorLines(
  fakeSurface({ candles, tab: { id: "t", name: "BTCUSDT", symbol: "BTCUSDT", indicators }, sessionOffsetMs: 0, logicalOf: (t) => (t - start) / minute }),
  fakeContext({ chart: chart as never, precision: 1 }),
);
lines.rebuild();

const refresh: number[] = [];
const anchor: number[] = [];
for (let round = 0; round < rounds; round++) {
  let at = performance.now();
  lines.refreshLast();
  refresh.push(performance.now() - at);
  at = performance.now();
  for (let pass = 0; pass < 10; pass++) sink += sma(closes, 20)[bars - 1] > 0 ? 1 : 0;
  anchor.push(performance.now() - at);
}
const [refreshMs, anchorMs] = [median(refresh), median(anchor)];
console.log(`refreshIndicatorsLast, ${indicators.length} indicators over ${bars} candles: ${refreshMs.toFixed(3)} ms; ten SMA passes ${anchorMs.toFixed(3)} ms; ratio ${(refreshMs / anchorMs).toFixed(2)} (target ≤ ${target})`);
console.log(`load average ${loadavg().map((v) => v.toFixed(2)).join(" ")} (check ${sink > 0 ? "ok" : "-"})`);
