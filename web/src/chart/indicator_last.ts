// The last point of each price-chart line after the last candle moved, from the values already held: a
// window's worth of candles for the window averages, the previous value for the exponential ones and the
// current session (or the anchor on) for a VWAP, rather than the whole list again.
import type { ChartCandle } from "./candles";
import { priceSource } from "./indicator_math";
import {
  bandPairs, computeOverlay, isAnchored, num, text, vwapReset, vwapStart, type Indicator, type IndicatorContext,
} from "./indicators";

const windowed = new Set(["sma", "wma"]);

// The last values, one per line; `held` are the lines as they were, aligned to the candles but the last.
export function lastPoint(ind: Indicator, candles: readonly ChartCandle[], held: number[][], ctx: IndicatorContext): number[] {
  const n = candles.length;
  const period = Math.floor(num(ind, "period"));
  const tail = (from: number) => computeOverlay(ind, candles.slice(Math.max(0, from)), ctx).map((line) => line[line.length - 1]);
  if (ind.type === "vwap") return vwapLast(ind, candles, ctx);
  if (windowed.has(ind.type) || (ind.type === "bb" && windowed.has(text(ind, "ma")))) {
    return period >= 1 ? tail(n - period) : held.map(() => Number.NaN);
  }
  const previous = held[0]?.[n - 2];
  if (ind.type === "ema" && previous !== undefined && !Number.isNaN(previous)) {
    const k = 2 / (period + 1);
    return [priceSource(candles[n - 1], text(ind, "source")) * k + previous * (1 - k)];
  }
  return computeOverlay(ind, candles, ctx).map((line) => line[n - 1]);
}

function vwapLast(ind: Indicator, candles: readonly ChartCandle[], ctx: IndicatorContext): number[] {
  const last = candles.length - 1;
  let start: number;
  if (isAnchored(ind)) {
    start = vwapStart(ind, candles.length, ctx);
  } else {
    const reset = vwapReset(ind, candles, ctx);
    start = last;
    while (start > 0 && !reset(start)) start--;
  }
  let volume = 0;
  let pv = 0;
  let ppv = 0;
  for (let i = start; i <= last; i++) {
    const c = candles[i];
    const price = (c.high + c.low + c.close) / 3;
    volume += c.volume;
    pv += price * c.volume;
    ppv += price * price * c.volume;
  }
  const vwap = volume > 0 && start <= last ? pv / volume : Number.NaN;
  const sd = volume > 0 ? Math.sqrt(Math.max(ppv / volume - vwap * vwap, 0)) : Number.NaN;
  const lines = [vwap];
  for (let d = 1; d <= bandPairs(ind); d++) lines.push(vwap + d * sd, vwap - d * sd);
  return lines;
}
