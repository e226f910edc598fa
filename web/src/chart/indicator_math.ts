// Technical indicator computations over lists aligned to the candles; a missing value is NaN.
import type { ChartCandle } from "./candles";

export function priceSource(candle: ChartCandle, name: string): number {
  switch (name) {
    case "open":
      return candle.open;
    case "high":
      return candle.high;
    case "low":
      return candle.low;
    case "hl2":
      return (candle.high + candle.low) / 2;
    case "hlc3":
      return (candle.high + candle.low + candle.close) / 3;
    case "ohlc4":
      return (candle.open + candle.high + candle.low + candle.close) / 4;
    default:
      return candle.close;
  }
}

const validPeriod = (period: number) => Number.isFinite(period) && period >= 1;

// A gap restarts the sum, so the average comes back only after a whole period of values.
export function sma(values: readonly number[], period: number): number[] {
  const out = new Array<number>(values.length).fill(Number.NaN);
  if (!validPeriod(period)) return out;
  const p = Math.floor(period);
  let sum = 0;
  let count = 0;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (Number.isNaN(v)) {
      sum = 0;
      count = 0;
      continue;
    }
    sum += v;
    count++;
    if (count > p) sum -= values[i - p];
    if (count >= p) out[i] = sum / p;
  }
  return out;
}

// Seeded by the simple mean of the first period valid values; gaps are skipped without a restart.
function seeded(values: readonly number[], period: number, step: (previous: number, value: number) => number): number[] {
  const out = new Array<number>(values.length).fill(Number.NaN);
  if (!validPeriod(period)) return out;
  const p = Math.floor(period);
  let seen = 0;
  let sum = 0;
  let previous = Number.NaN;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (Number.isNaN(v)) continue;
    seen++;
    if (seen < p) {
      sum += v;
      continue;
    }
    previous = seen === p ? (sum + v) / p : step(previous, v);
    out[i] = previous;
  }
  return out;
}

export function ema(values: readonly number[], period: number): number[] {
  const k = 2 / (Math.floor(period) + 1);
  return seeded(values, period, (previous, v) => v * k + previous * (1 - k));
}

export function rma(values: readonly number[], period: number): number[] {
  const p = Math.floor(period);
  return seeded(values, period, (previous, v) => (previous * (p - 1) + v) / p);
}

export function wma(values: readonly number[], period: number): number[] {
  const out = new Array<number>(values.length).fill(Number.NaN);
  if (!validPeriod(period)) return out;
  const p = Math.floor(period);
  const divisor = (p * (p + 1)) / 2;
  for (let i = p - 1; i < values.length; i++) {
    let sum = 0;
    for (let j = 0; j < p; j++) sum += values[i - j] * (p - j);
    if (!Number.isNaN(sum)) out[i] = sum / divisor;
  }
  return out;
}

export function movingAverage(name: string, values: readonly number[], period: number): number[] {
  if (name === "ema") return ema(values, period);
  if (name === "wma") return wma(values, period);
  if (name === "rma") return rma(values, period);
  return sma(values, period);
}

export function bollinger(values: readonly number[], period: number, mult: number, ma: string) {
  const mid = movingAverage(ma, values, period);
  const up = new Array<number>(values.length).fill(Number.NaN);
  const lo = new Array<number>(values.length).fill(Number.NaN);
  const p = Math.floor(period);
  for (let i = 0; i < values.length; i++) {
    if (Number.isNaN(mid[i]) || i < p - 1) continue;
    let sum = 0;
    let squares = 0;
    for (let j = i - p + 1; j <= i; j++) {
      sum += values[j];
      squares += values[j] * values[j];
    }
    const mean = sum / p;
    const deviation = Math.sqrt(Math.max(0, squares / p - mean * mean));
    if (Number.isNaN(deviation)) continue;
    up[i] = mid[i] + mult * deviation;
    lo[i] = mid[i] - mult * deviation;
  }
  return { mid, up, lo };
}

export function rsi(values: readonly number[], period: number): number[] {
  const gains = values.map((v, i) => (i === 0 ? Number.NaN : Math.max(0, v - values[i - 1])));
  const losses = values.map((v, i) => (i === 0 ? Number.NaN : Math.max(0, values[i - 1] - v)));
  const gain = rma(gains, period);
  const loss = rma(losses, period);
  return gain.map((g, i) => {
    const l = loss[i];
    if (Number.isNaN(g) || Number.isNaN(l)) return Number.NaN;
    return l === 0 ? 100 : 100 - 100 / (1 + g / l);
  });
}

export function macd(values: readonly number[], fast: number, slow: number, signal: number) {
  const fastLine = ema(values, fast);
  const slowLine = ema(values, slow);
  const line = fastLine.map((f, i) => f - slowLine[i]);
  const signalLine = ema(line, signal);
  return { line, signal: signalLine, hist: line.map((v, i) => v - signalLine[i]) };
}

export function stochastic(candles: readonly ChartCandle[], k: number, smoothK: number, d: number) {
  const raw = new Array<number>(candles.length).fill(Number.NaN);
  const span = Math.floor(k);
  if (validPeriod(k)) {
    for (let i = span - 1; i < candles.length; i++) {
      let high = -Infinity;
      let low = Infinity;
      for (let j = i - span + 1; j <= i; j++) {
        high = Math.max(high, candles[j].high);
        low = Math.min(low, candles[j].low);
      }
      raw[i] = high === low ? 50 : ((candles[i].close - low) / (high - low)) * 100;
    }
  }
  const kLine = sma(raw, smoothK);
  return { k: kLine, d: sma(kLine, d) };
}

// The running volume-weighted typical price from `start`, restarting wherever `reset` holds.
export function vwapBands(candles: readonly ChartCandle[], start: number, reset: (index: number) => boolean) {
  const vwap = new Array<number>(candles.length).fill(Number.NaN);
  const sd = new Array<number>(candles.length).fill(Number.NaN);
  let volume = 0;
  let pv = 0;
  let ppv = 0;
  for (let i = Math.max(0, start); i < candles.length; i++) {
    if (i === start || reset(i)) {
      volume = 0;
      pv = 0;
      ppv = 0;
    }
    const c = candles[i];
    const price = (c.high + c.low + c.close) / 3;
    volume += c.volume;
    pv += price * c.volume;
    ppv += price * price * c.volume;
    if (volume > 0) {
      vwap[i] = pv / volume;
      sd[i] = Math.sqrt(Math.max(ppv / volume - vwap[i] * vwap[i], 0));
    }
  }
  return { vwap, sd };
}
