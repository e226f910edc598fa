// Time to fractional bar index and back. Gaps in the candle list count as one bar, and times
// before the first or after the last candle extend the bar grid at the timeframe's length.
import type { ChartCandle } from "./candles";

// t in ms; the answer in bars, negative before the first candle.
export function logicalOf(candles: readonly ChartCandle[], tfMs: number, t: number): number {
  const n = candles.length;
  if (n === 0) return 0;
  const d = tfMs / 1000;
  const s = t / 1000;
  const first = candles[0].time;
  const last = candles[n - 1].time;
  if (s <= first) return (s - first) / d;
  if (s >= last) return n - 1 + (s - last) / d;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (candles[mid].time <= s) lo = mid;
    else hi = mid;
  }
  const span = candles[hi].time - candles[lo].time;
  return lo + (span > 0 ? (s - candles[lo].time) / span : 0);
}

// x in bars; the answer in ms.
export function timeAtLogical(candles: readonly ChartCandle[], tfMs: number, x: number): number {
  const n = candles.length;
  if (n === 0) return 0;
  const firstMs = candles[0].time * 1000;
  const lastMs = candles[n - 1].time * 1000;
  if (x <= 0) return firstMs + x * tfMs;
  if (x >= n - 1) return lastMs + (x - (n - 1)) * tfMs;
  const i = Math.floor(x);
  const a = candles[i].time * 1000;
  const b = candles[i + 1].time * 1000;
  return a + (x - i) * (b - a);
}

export interface LogicalRange {
  from: number;
  to: number;
}

// Indices of the first and last candle inside the visible range.
export function visibleBars(range: LogicalRange | null, count: number): [number, number] {
  if (!range || count === 0) return [0, 0];
  return [Math.max(0, Math.floor(range.from)), Math.min(count - 1, Math.ceil(range.to))];
}

export interface SavedView {
  from: number;
  to: number;
}

const defaultBarsShown = 140;
const emptyBarsRight = 8;
const maxRestoredBars = 3000;
const restoreSlackBars = 50;

// The range shown after the first load outside footprint mode: the saved view when it still
// fits the candles, else the last 140 bars and 8 empty ones.
export function initialRange(candles: readonly ChartCandle[], tfMs: number, saved: SavedView | undefined): LogicalRange {
  const n = candles.length;
  if (saved && Number.isFinite(saved.from) && Number.isFinite(saved.to)) {
    const a = logicalOf(candles, tfMs, saved.from);
    const b = logicalOf(candles, tfMs, saved.to);
    if (b > a && b - a < maxRestoredBars && b > 0 && a < n + restoreSlackBars) return { from: a, to: b };
  }
  return { from: Math.max(-2, n - defaultBarsShown), to: n + emptyBarsRight };
}
