// The estimated liquidation levels: each rise of Binance's open interest is taken to open positions at the
// bar's typical price, split between longs and shorts over a mix of leverages; a level lasts until price
// trades through it and shrinks as open interest falls. Drawn as a heat grid of 4 px cells.
import { colorAlpha } from "../shell/color";
import type { PlotScene } from "./book_heat";
import { RectBins } from "./rect_bins";
import type { ChartCandle } from "./candles";
import type { StudyOptions } from "./study_options";

export interface LiqLevel {
  t0: number;
  t1: number;
  p: number;
  m: number;
  // 0 long, 1 short
  side: 0 | 1;
}

export interface OiPoint {
  ts: number;
  exchange?: string;
  usd: number;
}

const buckets = [
  { key: "lev5", leverage: 5, weight: 0.15 },
  { key: "lev10", leverage: 10, weight: 0.3 },
  { key: "lev25", leverage: 25, weight: 0.3 },
  { key: "lev50", leverage: 50, weight: 0.15 },
  { key: "lev100", leverage: 100, weight: 0.1 },
] as const;

const hourMs = 3600000;
const minFactor = 1e-6;
export const noOiHistory = "no open-interest history";

// Open interest (USD) at each candle's close: the last point at or before it, when under an hour old; NaN
// where unknown, which fails every comparison below as an unknown value should.
function oiPerCandle(candles: readonly ChartCandle[], tfMs: number, points: readonly OiPoint[]): Float64Array {
  const out = new Float64Array(candles.length).fill(Number.NaN);
  let at = -1;
  for (let i = 0; i < candles.length; i++) {
    const close = candles[i].time * 1000 + tfMs;
    while (at + 1 < points.length && points[at + 1].ts <= close) at++;
    if (at >= 0 && close - points[at].ts < hourMs) out[i] = points[at].usd;
  }
  return out;
}

// For each candle i, a query "first later candle reaching price p" answered from a stack of the suffix's
// running extremes: the candles from i + 1 on whose low is below every low before them (or high above).
// The lows, or the highs negated, so both sides ask "first value at or below p".
class ReachStack {
  // candle indexes, bottom first; `size` of them are in use
  private stack: Int32Array;
  private size = 0;
  private values: Float64Array;

  constructor(candles: readonly ChartCandle[], private sign: 1 | -1) {
    this.values = new Float64Array(candles.length);
    for (let i = 0; i < candles.length; i++) this.values[i] = sign > 0 ? candles[i].low : -candles[i].high;
    this.stack = new Int32Array(candles.length);
  }

  // the first index in the stack's suffix whose value reaches p, or -1
  first(price: number): number {
    const { stack, values } = this;
    const p = price * this.sign;
    // from the bottom (farthest, most extreme) to the top (nearest): the ones that reach form a prefix
    let lo = 0;
    let hi = this.size - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (values[stack[mid]] <= p) {
        found = stack[mid];
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }

  push(index: number): void {
    const { stack, values } = this;
    const v = values[index];
    while (this.size > 0 && values[stack[this.size - 1]] >= v) this.size--;
    stack[this.size++] = index;
  }
}

export function liquidationLevels(
  candles: readonly ChartCandle[], tfMs: number, points: readonly OiPoint[], so: StudyOptions,
): LiqLevel[] {
  const chosen = buckets.filter((bucket) => so[bucket.key] === true);
  const total = chosen.reduce((sum, bucket) => sum + bucket.weight, 0) || 1;
  const mm = Number(so.lhMmr) / 100;
  const oi = oiPerCandle(candles, tfMs, points);
  const count = candles.length;
  const factor = new Float64Array(count);
  let running = 1;
  for (let i = 0; i < count; i++) {
    const now = oi[i];
    const before = i > 0 ? oi[i - 1] : Number.NaN;
    if (now > 0 && before > 0 && now < before) running = Math.max(minFactor, running * (now / before));
    factor[i] = running;
  }
  const lastFactor = count > 0 ? factor[count - 1] : 1;
  // the levels in time order, and where each candle's start among them
  const levels: LiqLevel[] = [];
  const firstOf = new Int32Array(count + 1);
  for (let i = 0; i < count; i++) {
    firstOf[i] = levels.length;
    const now = oi[i];
    const before = i > 0 ? oi[i - 1] : Number.NaN;
    if (!(now > before)) continue;
    const candle = candles[i];
    const tp = (candle.high + candle.low + candle.close) / 3;
    const t0 = candle.time * 1000;
    for (const { leverage, weight } of chosen) {
      const m = (now - before) * (weight / total) * 0.5 * (lastFactor / factor[i]);
      if (!Number.isFinite(m) || m <= 0) continue;
      levels.push({ t0, t1: Infinity, p: tp * (1 - 1 / leverage + mm), m, side: 0 });
      levels.push({ t0, t1: Infinity, p: tp * (1 + 1 / leverage - mm), m, side: 1 });
    }
  }
  firstOf[count] = levels.length;
  // from the last candle back, so each candle's levels are asked of the candles after it
  const lows = new ReachStack(candles, 1);
  const highs = new ReachStack(candles, -1);
  for (let i = count - 1; i >= 0; i--) {
    for (let at = firstOf[i]; at < firstOf[i + 1]; at++) {
      const level = levels[at];
      const reached = level.side === 0 ? lows.first(level.p) : highs.first(level.p);
      if (reached >= 0) level.t1 = candles[reached].time * 1000;
    }
    lows.push(i);
    highs.push(i);
  }
  return levels;
}

export const liveLevelCount = (levels: readonly LiqLevel[]) => levels.filter((level) => level.t1 === Infinity).length;

const cellPx = 4;
const bins = 8;
const lhBins = new RectBins(2 * bins);

export function drawLiqHeat(
  ctx: CanvasRenderingContext2D, levels: readonly LiqLevel[], message: string, so: StudyOptions, scene: PlotScene,
): void {
  const cols = Math.ceil(scene.w / cellPx);
  const rows = Math.ceil(scene.h / cellPx);
  // long then short sums per cell, as running-sum differences along each row first
  const grid = [new Float64Array((cols + 1) * rows), new Float64Array((cols + 1) * rows)];
  for (const level of levels) {
    const y = scene.y(level.p);
    if (y === null || y < 0 || y >= scene.h) continue;
    const x0 = scene.x(level.t0);
    const x1 = level.t1 === Infinity ? null : scene.x(level.t1);
    // a level that ended left of the plot, or starts right of it, has no cell in it
    const c0 = Math.max(0, Math.floor((x0 ?? 0) / cellPx));
    const c1 = Math.min(cols - 1, Math.floor((x1 ?? scene.w) / cellPx));
    if (c1 < c0) continue;
    const row = Math.floor(y / cellPx) * (cols + 1);
    grid[level.side][row + c0] += level.m;
    grid[level.side][row + c1 + 1] -= level.m;
  }
  for (const side of grid) {
    for (let r = 0; r < rows; r++) {
      let sum = 0;
      for (let c = 0; c <= cols; c++) side[r * (cols + 1) + c] = sum += side[r * (cols + 1) + c];
    }
  }
  const sample: number[] = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c += 4) {
      const t = grid[0][r * (cols + 1) + c] + grid[1][r * (cols + 1) + c];
      if (t > 0) sample.push(t);
    }
  }
  if (sample.length) {
    sample.sort((a, b) => a - b);
    const scale = sample[Math.floor(0.985 * sample.length)] ?? sample[sample.length - 1];
    paintCells(ctx, grid, rows, cols, scale, so);
  }
  scene.note(message
    ? `Liquidation heatmap (ESTIMATE): ${message}`
    : "Liquidation heatmap — ESTIMATE modelled from OI changes + assumed leverage mix; NOT real resting liquidations");
}

function paintCells(
  ctx: CanvasRenderingContext2D, grid: Float64Array[], rows: number, cols: number, scale: number, so: StudyOptions,
): void {
  lhBins.clear();
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const long = grid[0][r * (cols + 1) + c];
      const short = grid[1][r * (cols + 1) + c];
      const v = (long + short) / scale;
      if (!(v >= 0.08)) continue;
      const bin = Math.min(bins - 1, Math.floor(Math.min(1, v) ** 0.8 * bins));
      lhBins.add((long >= short ? 0 : bins) + bin, c * cellPx, r * cellPx, cellPx, cellPx);
    }
  }
  lhBins.fill(ctx, (slot) =>
    colorAlpha(String(slot < bins ? so.lhLong : so.lhShort), (0.1 + (0.7 * ((slot % bins) + 1)) / bins) * Number(so.lhOpacity)));
}
