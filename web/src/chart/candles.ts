// The page's candle and the bar arithmetic shared by the chart's layers.

// Times in seconds, as the chart library takes them; the back end speaks milliseconds.
export interface ChartCandle {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
  tb: number;
  sv: number;
  stb: number;
  // opened by the live flow, which counts its taker volume trade by trade: a tb of 0 is a bar of sells
  // only, where a stored candle with tb 0 has no taker volume at all
  counted?: boolean;
  // no trade reached the bar: a whitespace slot on the time axis, carrying the previous close
  gap?: true;
}

// whether the candle knows its taker-buy volume, and its spot market's
export const hasTakerVolume = (c: Pick<ChartCandle, "tb" | "counted">) => c.tb > 0 || c.counted === true;
export const hasSpotTakerVolume = (c: ChartCandle) => c.sv > 0 && (c.stb > 0 || c.counted === true);

export interface LiveCandle {
  t: number;
  o: number;
  h: number;
  l: number;
  c: number;
  v: number;
  tb?: number | null;
  sv?: number | null;
  stb?: number | null;
}

export function toChartCandle(candle: LiveCandle): ChartCandle {
  return {
    time: candle.t / 1000,
    open: candle.o,
    high: candle.h,
    low: candle.l,
    close: candle.c,
    volume: candle.v,
    tb: candle.tb ?? 0,
    sv: candle.sv ?? 0,
    stb: candle.stb ?? 0,
  };
}

export const tfMsOf = (tfMin: number) => Math.round(tfMin * 60000);

const weekMs = 604800000;
const threeDaysMs = 259200000;
const dayMs = 86400000;
// The epoch fell on a Thursday: four days on, weekly bars open on Mondays 00:00 UTC.
const mondayShiftMs = 4 * dayMs;

// Open time of the bar of length tfMs that contains t (both in ms); correct before the epoch too.
export function barStart(t: number, tfMs: number): number {
  const offset = tfMs % weekMs === 0 ? mondayShiftMs : tfMs === threeDaysMs ? dayMs : 0;
  return t - ((((t - offset) % tfMs) + tfMs) % tfMs);
}

// Candles of an older page that lie strictly before the first candle held, ascending.
export function olderThanFirst(page: ChartCandle[], held: ChartCandle[]): ChartCandle[] {
  if (held.length === 0) return page;
  const first = held[0].time;
  return page.filter((candle) => candle.time < first);
}

// A hole longer than this keeps only its first slots: a market closed for months is not drawn bar by bar.
const maxGapBars = 1500;

function gapCandle(time: number, before: ChartCandle): ChartCandle {
  const close = before.close;
  return { time, open: close, high: close, low: close, close, volume: 0, tb: 0, sv: 0, stb: 0, gap: true };
}

// Slots for the bars between `before` and `untilS` (seconds, exclusive) pushed onto `into`.
function pushGaps(into: ChartCandle[], before: ChartCandle, untilS: number, tfMs: number): void {
  const step = tfMs / 1000;
  for (let time = before.time + step, n = 0; time < untilS && n < maxGapBars; time += step, n++) into.push(gapCandle(time, before));
}

// The candles with a slot for every bar missing between two of them, so that an outage leaves a gap on the
// time axis instead of joining the bars on either side.
export function withGaps(candles: readonly ChartCandle[], tfMs: number): ChartCandle[] {
  const out: ChartCandle[] = [];
  for (const candle of candles) {
    const before = out[out.length - 1];
    if (before) pushGaps(out, before, candle.time, tfMs);
    out.push(candle);
  }
  return out;
}

// Opens every bar whose time has come by nowMs as a slot until its first trade; returns how many it opened.
export function openDueBars(candles: ChartCandle[], nowMs: number, tfMs: number): number {
  const last = candles[candles.length - 1];
  if (!last) return 0;
  const length = candles.length;
  pushGaps(candles, last, barStart(nowMs, tfMs) / 1000 + tfMs / 1000, tfMs);
  return candles.length - length;
}
