// The page's small rules: the default start time, the step count, how many older bars to ask for, the load
// progress and the readers of the session, chart and coin-list replies.
import { list, num, rec, recs, str } from "../tools/analyzer_records";
import type { Mode } from "./client";
import type { ReplayBar } from "./replay_chart";

const dayMs = 86_400_000;
// A coin needs some history behind the start; Binance keeps only about 30 days of its positioning data, and
// the required-data filters of small caps need a margin inside that.
const listingMarginDays = 40;
const lookbackDays = 30;
const requiredLookbackDays = 20;

export function defaultStartMs(onboardMs: number, nowMs: number, mode: Mode, anyRequired: boolean): number {
  const back = mode === "shitcoins" && anyRequired ? requiredLookbackDays : lookbackDays;
  return Math.max(onboardMs + listingMarginDays * dayMs, nowMs - back * dayMs);
}

// The date-and-time field's form, in UTC to the minute.
export const utcFieldValue = (ms: number): string => new Date(ms).toISOString().slice(0, 16);

// The field read as UTC; NaN when it holds no time.
export function readUtcField(text: string): number {
  if (text.trim() === "") return Number.NaN;
  return Date.parse(`${text}${text.length === 16 ? ":00" : ""}Z`);
}

export function stepCount(text: string): number {
  const value = Number(text.trim());
  return text.trim() === "" || !Number.isFinite(value) ? 1 : Math.max(1, Math.floor(value));
}

export const maxBars = 5000;
const olderPageBars = 500;

// The bar count to load when the chart reaches its left edge, or null when no more are asked for.
export function olderBarsWanted(shown: number): number | null {
  return shown >= maxBars ? null : Math.min(maxBars, shown + olderPageBars);
}

export function progressPct(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.max(0, Math.min(100, (done / total) * 100));
}

export const progressText = (label: string, pct: number) => `${label}… ${pct.toFixed(0)}%`;

export const isCancelled = (text: string) => text.includes("Cancelled");

export const requiredOrder = ["ls", "oi", "taker", "mcap"] as const;

export interface Session {
  id: number;
  blind: boolean;
  baseTimeS: number;
  cursorLabel: string;
  symbol: string;
}

export function readSession(value: unknown): Session {
  const r = rec(value);
  return { id: num(r.id) ?? 0, blind: r.blind === true, baseTimeS: num(r.base_time_s) ?? 0, cursorLabel: str(r.cursor_label), symbol: str(r.symbol) };
}

export interface ChartReply {
  bars: ReplayBar[];
  exhausted: boolean;
  cursorLabel: string;
}

export function readChart(value: unknown): ChartReply {
  const r = rec(value);
  const bars = recs(r.bars).flatMap((bar) => {
    const values = [bar.time, bar.open, bar.high, bar.low, bar.close].map(num);
    if (values.some((item) => item === undefined)) return [];
    const [time, open, high, low, close] = values as number[];
    return [{ time, open, high, low, close, volume: num(bar.volume) ?? 0 }];
  });
  return { bars, exhausted: r.exhausted === true, cursorLabel: str(r.cursor_label) };
}

export interface Coin {
  symbol: string;
  text: string;
  onboardMs: number;
}

export interface CoinList {
  coins: Coin[];
  note: string;
}

export function readMajors(value: unknown): CoinList {
  const r = rec(value);
  const coins = recs(r.majors).map((coin) => ({ symbol: str(coin.symbol), text: `${str(coin.ticker)} · ${str(coin.name)}`, onboardMs: num(coin.onboard_ms) ?? 0 }));
  return { coins, note: str(r.note) };
}

export function readShitcoins(value: unknown): CoinList {
  const coins = list(value).map(rec).map((coin) => ({
    symbol: str(coin.symbol),
    text: `${str(coin.ticker)}${str(coin.source) === "bitunix" ? " · Bitunix only (price action)" : ""}`,
    onboardMs: num(coin.onboard_ms) ?? 0,
  }));
  return { coins, note: "" };
}
