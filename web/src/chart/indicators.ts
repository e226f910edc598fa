// The tab's indicator records: their parameters with fallbacks, the lines each draws on the price chart
// or in its pane, and the legend label.
import type { ChartCandle } from "./candles";
import { bollinger, ema, macd, movingAverage, priceSource, rsi, sma, stochastic, vwapBands, wma } from "./indicator_math";

export interface Indicator {
  id: string;
  type: string;
  visible?: boolean;
  color?: string;
  color2?: string;
  color3?: string;
  color4?: string;
  width?: number;
  style?: number;
  p?: Record<string, unknown>;
}

export const overlayTypes = new Set(["sma", "ema", "wma", "bb", "vwap"]);
export const paneTypes = new Set(["rsi", "macd", "stoch"]);

const numberFallbacks: Record<string, Record<string, number>> = {
  rsi: { period: 14, ob: 70, os: 30, maLen: 0 },
  stoch: { k: 14, smoothK: 3, d: 3, ob: 80, os: 20 },
  "*": { period: 20, mult: 2, sigma: 2, fast: 12, slow: 26, signal: 9 },
};

export function num(ind: Indicator, name: string): number {
  const value = ind.p?.[name];
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "" && Number.isFinite(Number(value))) return Number(value);
  return numberFallbacks[ind.type]?.[name] ?? numberFallbacks["*"][name] ?? Number.NaN;
}

export function text(ind: Indicator, name: "source" | "ma" | "mode" | "period"): string {
  const value = ind.p?.[name];
  if (typeof value === "string" && value !== "") return value;
  return { source: "close", ma: "sma", mode: "session", period: "day" }[name];
}

export const anchorTimeOf = (ind: Indicator): number | null => {
  const t = ind.p?.anchorTime;
  return typeof t === "number" && Number.isFinite(t) && t > 0 ? t : null;
};

const hourMs = 3600000;
const weekMs = 604800000;
// 1 January 1970 was a Thursday; four days on is the first Monday
const mondayShiftMs = 345600000;
const fixedPeriods: Record<string, number> = { "1h": hourMs, "4h": 4 * hourMs, "12h": 12 * hourMs, day: 24 * hourMs };

export function vwapPeriodKey(name: string, tMs: number): number {
  const date = new Date(tMs);
  if (name === "month") return date.getUTCFullYear() * 12 + date.getUTCMonth();
  if (name === "year") return date.getUTCFullYear();
  if (name === "week") return Math.floor((tMs - mondayShiftMs) / weekMs);
  return Math.floor(tMs / (fixedPeriods[name] ?? fixedPeriods.day));
}

export interface IndicatorContext {
  // fractional bar index of a time in ms
  logicalOf(tMs: number): number;
  sessionOffsetMs: number;
}

const anchoredLookBack = 100;

export function vwapStart(ind: Indicator, n: number, ctx: IndicatorContext): number {
  const anchor = anchorTimeOf(ind);
  return anchor === null ? Math.max(0, n - anchoredLookBack) : Math.max(0, Math.floor(ctx.logicalOf(anchor)));
}

export const isAnchored = (ind: Indicator) => text(ind, "mode") === "anchored";

// Whether a session VWAP starts again at bar i.
export function vwapReset(ind: Indicator, candles: readonly ChartCandle[], ctx: IndicatorContext): (i: number) => boolean {
  const period = text(ind, "period");
  const key = (i: number) => vwapPeriodKey(period, candles[i].time * 1000 - ctx.sessionOffsetMs);
  return (i) => i > 0 && key(i) !== key(i - 1);
}

export const bandPairs = (ind: Indicator) => Math.max(0, Math.min(3, Math.floor(num(ind, "sigma"))));

// The VWAP, then up to three band pairs (+1σ, −1σ, +2σ, …).
export function vwapSeries(ind: Indicator, candles: readonly ChartCandle[], ctx: IndicatorContext): number[][] {
  const anchored = isAnchored(ind);
  const start = anchored ? vwapStart(ind, candles.length, ctx) : 0;
  const { vwap, sd } = vwapBands(candles, start, anchored ? () => false : vwapReset(ind, candles, ctx));
  const lines = [vwap];
  for (let d = 1; d <= bandPairs(ind); d++) {
    lines.push(vwap.map((v, i) => v + d * sd[i]), vwap.map((v, i) => v - d * sd[i]));
  }
  return lines;
}

export const sourceValues = (ind: Indicator, candles: readonly ChartCandle[]) => candles.map((c) => priceSource(c, text(ind, "source")));

// The price-chart lines of an overlay indicator; none for other types.
export function computeOverlay(ind: Indicator, candles: readonly ChartCandle[], ctx: IndicatorContext): number[][] {
  switch (ind.type) {
    case "sma":
      return [sma(sourceValues(ind, candles), num(ind, "period"))];
    case "ema":
      return [ema(sourceValues(ind, candles), num(ind, "period"))];
    case "wma":
      return [wma(sourceValues(ind, candles), num(ind, "period"))];
    case "bb": {
      const { mid, up, lo } = bollinger(sourceValues(ind, candles), num(ind, "period"), num(ind, "mult"), text(ind, "ma"));
      return [mid, up, lo];
    }
    case "vwap":
      return vwapSeries(ind, candles, ctx);
    default:
      return [];
  }
}

export function volumeAverage(ind: Indicator, candles: readonly ChartCandle[]): number[] {
  return movingAverage(text(ind, "ma"), candles.map((c) => c.volume), num(ind, "period"));
}

const dashed = 1;

// Which colour, width and dash each overlay line takes.
export function lineLook(ind: Indicator, line: number): { color: string; width: number; style: number } {
  const width = Math.max(1, Number(ind.width) || 1);
  const style = Number(ind.style) || 0;
  const color = ind.color ?? "#f0b90b";
  if (line === 0) return { color, width, style };
  if (ind.type === "vwap") {
    const band = line <= 2 ? ind.color2 : line <= 4 ? ind.color3 : ind.color4;
    return { color: band || "#f6465d", width: 1, style };
  }
  return { color: ind.color2 || color, width, style: dashed };
}

const fromFormat = new Intl.DateTimeFormat("en-GB", {
  timeZone: "UTC", day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23",
});
const farTime = 1e11;

export function indicatorLabel(ind: Indicator): string {
  const numbers = Object.entries(ind.p ?? {})
    .filter(([key, value]) => key !== "anchorTime" && typeof value === "number" && Number.isFinite(value) && Math.abs(value) < farTime)
    .slice(0, 3)
    .map(([, value]) => String(value));
  let label = [ind.type.toUpperCase(), numbers.join(", ")].filter(Boolean).join(" ");
  const anchor = ind.p?.anchorTime;
  if (typeof anchor === "number" && anchor > farTime) label += ` · from ${fromFormat.format(anchor).replace(",", "")}`;
  return label;
}

// ---- pane oscillators

export interface OscLine {
  name: string;
  values: number[];
  // the indicator's own colour, width and style, or the second colour at width 1
  main: boolean;
  lastValue: boolean;
}

export interface Oscillator {
  title: string;
  lines: OscLine[];
  hist?: number[];
  levels: number[];
}

export function oscillator(ind: Indicator, candles: readonly ChartCandle[]): Oscillator | null {
  const values = sourceValues(ind, candles);
  if (ind.type === "rsi") {
    const period = num(ind, "period");
    const line = rsi(values, period);
    const lines: OscLine[] = [{ name: "RSI", values: line, main: true, lastValue: true }];
    const maLen = num(ind, "maLen");
    if (maLen > 1) lines.push({ name: "MA", values: sma(line, maLen), main: false, lastValue: false });
    const ob = num(ind, "ob");
    const os = num(ind, "os");
    return { title: `RSI ${period} (OB ${ob} / OS ${os})`, lines, levels: [ob, os] };
  }
  if (ind.type === "macd") {
    const [fast, slow, signal] = [num(ind, "fast"), num(ind, "slow"), num(ind, "signal")];
    const m = macd(values, fast, slow, signal);
    return {
      title: `MACD ${fast},${slow},${signal}`, hist: m.hist, levels: [],
      lines: [{ name: "MACD", values: m.line, main: true, lastValue: true }, { name: "signal", values: m.signal, main: false, lastValue: true }],
    };
  }
  if (ind.type === "stoch") {
    const [k, smoothK, d] = [num(ind, "k"), num(ind, "smoothK"), num(ind, "d")];
    const s = stochastic(candles, k, smoothK, d);
    return {
      title: `Stoch ${k},${smoothK},${d}`, levels: [num(ind, "ob"), num(ind, "os")],
      lines: [{ name: "%K", values: s.k, main: true, lastValue: true }, { name: "%D", values: s.d, main: false, lastValue: true }],
    };
  }
  return null;
}

export function indicatorsOf(tab: Record<string, unknown>): Indicator[] {
  if (!Array.isArray(tab.indicators)) tab.indicators = [];
  return tab.indicators as Indicator[];
}
