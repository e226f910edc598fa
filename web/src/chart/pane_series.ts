// The per-candle values of the data panes, from the back end's open-interest, funding and positioning
// series and the candles' own deltas. A value of NaN is a bar without a value.
import type { UTCTimestamp } from "lightweight-charts";
import type { ChartCandle } from "./candles";

export interface OiPoint {
  ts: number;
  exchange: string;
  usd: number;
  base: number;
}

export interface OiOptions {
  values: "coin" | "usd" | string;
  agg: "binance" | "all" | string;
  bridge: boolean;
}

export interface OhlcBar {
  open: number;
  high: number;
  low: number;
  close: number;
}

// A venue's point older than this at a bar's end leaves the sum of all venues empty there.
export const sumMaxAgeMs = 21600000;
const bridgeMaxGapMs = 10800000;
const holdMs = 900000;
const fundingMaxAgeMs = 3600000;

// Index of the last time at or before t in an ascending list, -1 when none.
export function lastAtOrBefore(times: ArrayLike<number>, t: number): number {
  let lo = 0;
  let hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (times[mid] <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

interface Track {
  ts: number[];
  v: number[];
}

function tracksOf(points: readonly OiPoint[], usd: boolean): Map<string, Track> {
  const tracks = new Map<string, Track>();
  for (const point of points) {
    let track = tracks.get(point.exchange);
    if (!track) tracks.set(point.exchange, (track = { ts: [], v: [] }));
    track.ts.push(point.ts);
    track.v.push(usd ? point.usd : point.base);
  }
  return tracks;
}

function sumAt(tracks: readonly Track[], t: number): number {
  let sum = 0;
  for (const track of tracks) {
    const at = lastAtOrBefore(track.ts, t);
    if (at < 0 || t - track.ts[at] > sumMaxAgeMs) return Number.NaN;
    sum += track.v[at];
  }
  return sum;
}

// The values of one candle from one source: its points inside the bar, else a bridge across a short gap,
// else the previous close held for a while after the source's last point.
function sourceValues(track: Track, a: number, b: number, prevClose: number | null, bridge: boolean): number[] {
  const first = lastAtOrBefore(track.ts, a) + 1;
  const last = lastAtOrBefore(track.ts, b);
  const inside = track.v.slice(first, last + 1);
  if (inside.length > 0) return inside;
  const prev = first - 1;
  const next = last + 1;
  if (bridge && prev >= 0 && next < track.ts.length && track.ts[next] - track.ts[prev] <= bridgeMaxGapMs) {
    const span = track.ts[next] - track.ts[prev];
    return [track.v[prev] + ((track.v[next] - track.v[prev]) * (b - track.ts[prev])) / span];
  }
  const lastTs = track.ts[track.ts.length - 1];
  if (prevClose !== null && prev >= 0 && b - track.ts[prev] < holdMs && b - lastTs <= holdMs) return [prevClose];
  return [];
}

export function oiSumMode(options: OiOptions): boolean {
  return options.agg === "all";
}

// One bar per candle, null for an empty one.
export function oiBars(candles: readonly ChartCandle[], tfMs: number, points: readonly OiPoint[], options: OiOptions): Array<OhlcBar | null> {
  const tracks = tracksOf(points, options.values === "usd");
  const sum = oiSumMode(options);
  const all = [...tracks.values()];
  const source = sum ? undefined : tracks.get("binance") ?? all[0];
  const sumsStart = all.length ? Math.max(...all.map((track) => track.ts[0])) : Infinity;
  let prevClose: number | null = null;
  return candles.map((candle) => {
    const a = candle.time * 1000;
    const b = a + tfMs;
    let values: number[] = [];
    if (sum) {
      const value = b >= sumsStart ? sumAt(all, b) : Number.NaN;
      if (!Number.isNaN(value)) values = [value];
    } else if (source) {
      values = sourceValues(source, a, b, prevClose, options.bridge);
    }
    if (values.length === 0) return null;
    const open = prevClose ?? values[0];
    const close = values[values.length - 1];
    prevClose = close;
    return { open, high: Math.max(open, ...values), low: Math.min(open, ...values), close };
  });
}

// The rate of the last point at or before each candle's end, while under an hour old.
export function fundingValues(candles: readonly ChartCandle[], tfMs: number, curve: ReadonlyArray<readonly [number, number]>): number[] {
  const times = curve.map((point) => point[0]);
  return candles.map((candle) => {
    const b = candle.time * 1000 + tfMs;
    const at = lastAtOrBefore(times, b);
    return at >= 0 && b - times[at] < fundingMaxAgeMs ? curve[at][1] : Number.NaN;
  });
}

export type PositioningRow = readonly [number, number, number, number];

// Net positioning of one ratio column in percent: (r − 1) / (r + 1) × 100 of the row in force at each
// candle's end; a ratio of 0 or a row older than two sample periods gives none.
export function netPositioning(candles: readonly ChartCandle[], tfMs: number, rows: readonly PositioningRow[], periodMs: number,
  column: 1 | 2 | 3, raw = false): number[] {
  const times = rows.map((row) => row[0]);
  return candles.map((candle) => {
    const b = candle.time * 1000 + tfMs;
    const at = lastAtOrBefore(times, b);
    const r = at >= 0 && b - times[at] < 2 * periodMs + 60000 ? rows[at][column] : 0;
    if (!(r > 0)) return Number.NaN;
    return raw ? r : ((r - 1) / (r + 1)) * 100;
  });
}

export interface DivergenceMark {
  index: number;
  // a rising bar with selling delta is marked above, a falling bar with buying delta below
  above: boolean;
}

// Bars whose |delta| is in the top fifth and points against the bar's direction.
export function divergenceMarks(candles: readonly ChartCandle[], deltas: readonly number[]): DivergenceMark[] {
  const sizes = deltas.filter((d) => !Number.isNaN(d)).map(Math.abs).sort((x, y) => x - y);
  const threshold = sizes.length ? sizes[Math.floor(0.8 * sizes.length)] : Infinity;
  const marks: DivergenceMark[] = [];
  candles.forEach((candle, index) => {
    const d = deltas[index];
    if (Number.isNaN(d) || Math.abs(d) < threshold) return;
    if (candle.close > candle.open && d < 0) marks.push({ index, above: true });
    else if (candle.close < candle.open && d > 0) marks.push({ index, above: false });
  });
  return marks;
}

export interface GridPoint {
  time: UTCTimestamp;
  value?: number;
  color?: string;
}

// One point per candle, without a value where the bar has none: a pane's bars are those of its series, so a
// bar left out would draw every later one a bar too far left of its candle. `color` tints a bar by its value.
export function onBarGrid(candles: readonly ChartCandle[], values: ArrayLike<number>, color?: (value: number, index: number) => string): GridPoint[] {
  return candles.map((c, i) => {
    const time = c.time as UTCTimestamp;
    const value = values[i];
    if (value === undefined || Number.isNaN(value)) return { time };
    return color ? { time, value, color: color(value, i) } : { time, value };
  });
}
