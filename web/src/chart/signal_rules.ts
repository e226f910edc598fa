// The footprint signals as the back end's detector answers them, and the page's rules about them: the
// detector settings sent along, the automatic row size, which signals pass the tab's filter, their badges,
// colours and the legend text.
import { sourceLabel } from "../transport/venues";
import type { ChartCandle } from "./candles";
import type { LiqRow } from "./liquidations";
import type { StudyOptions } from "./study_options";

export type SignalKind =
  | "stacked_imbalance" | "absorption" | "delta_divergence" | "exhaustion" | "unfinished_auction" | "trapped_poc" | "naked_poc";

export interface Signal {
  id: number;
  kind: SignalKind | string;
  side: "bull" | "bear" | string;
  bar_t: number;
  price_lo: number;
  price_hi: number;
  is_level: boolean;
  status: string;
  tests: number;
  end_t: number | null;
  strength: number;
  vol: number;
  provisional: boolean;
  confirmed: boolean;
  strong: boolean;
  venue_top?: [number, number] | null;
}

export const kindLabels: Record<SignalKind, string> = {
  stacked_imbalance: "Stacked imbalance", absorption: "Absorption", delta_divergence: "Delta divergence",
  exhaustion: "Exhaustion", unfinished_auction: "Unfinished auction", trapped_poc: "Trapped POC", naked_poc: "Naked POC",
};

const noticeTexts: Record<string, string> = {
  insufficient_history: "signals need more history on this TF",
  history_population: "older bars: Binance perp only",
};

// the kind switch of each kind, and the colour keys' middle part
const kindKeys: Record<SignalKind, { on: string; color: string }> = {
  stacked_imbalance: { on: "sigStacked", color: "Stack" }, absorption: { on: "sigAbsorption", color: "Abs" },
  delta_divergence: { on: "sigDivergence", color: "Div" }, exhaustion: { on: "sigExhaustion", color: "Exh" },
  unfinished_auction: { on: "sigUa", color: "Ua" }, trapped_poc: { on: "sigTrappedPoc", color: "Trap" },
  naked_poc: { on: "sigNakedPoc", color: "Naked" },
};
const keysOf = (kind: string) => kindKeys[kind as SignalKind] as { on: string; color: string } | undefined;

// The detector's settings from the tab's options; the counts go as whole numbers.
export function signalConfig(so: StudyOptions) {
  const n = (key: string) => Number(so[key]);
  const whole = (key: string) => Math.round(n(key));
  return {
    imb_ratio: n("sigImbRatio"), zero_floor: n("sigZeroFloor"), min_cell_mult: n("sigMinCell"), stack_min: whole("sigStackMin"),
    absorb_mult: n("sigAbsorbMult"), absorb_band: n("sigAbsorbBand"), absorb_max_progress_rows: whole("sigAbsorbProg"),
    absorb_reject_rows: whole("sigAbsorbReject"), div_mult: n("sigDivMult"), swing_lookback: whole("sigSwing"),
    exhaust_frac: n("sigExhaust"), ua_min_frac: n("sigUaMin"), naked_poc_pct: n("sigNakedPct"), stats_window: whole("sigStatsWin"),
    min_warmup: whole("sigWarmup"), fade_after_bars: whole("sigFade"),
  };
}

// 1, 2, 5, 10, 20, 50 … 5e9
const ladder = Array.from({ length: 10 }, (_, power) => [1, 2, 5].map((step) => step * 10 ** power)).flat();

// The row size that gives the median bar of the last 100 about 25 rows; 0 with fewer than 5 candles.
export function autoSignalRows(candles: readonly ChartCandle[], tickSize: number): number {
  if (candles.length < 5 || !(tickSize > 0)) return 0;
  const ranges = candles.slice(-100).map((c) => c.high - c.low).sort((a, b) => a - b);
  const wanted = ranges[Math.floor(ranges.length / 2)] / (25 * tickSize);
  return ladder.find((size) => size >= wanted) ?? ladder[ladder.length - 1];
}

// A fixed row size from sigRows ("chart" or a whole number of ticks as text), or null for automatic.
export function fixedSignalRows(sigRows: unknown, chartGroup: number): number | null {
  if (sigRows === "chart") return chartGroup;
  const n = Number(sigRows);
  return Number.isInteger(n) && n > 0 ? n : null;
}

// Unknown kinds pass the kind switches.
export function passes(signal: Signal, so: StudyOptions): boolean {
  const keys = keysOf(signal.kind);
  if (keys && so[keys.on] !== true) return false;
  return signal.strength >= Number(so.sigMinStrength);
}

const liqNearUsd = 50000;

// A liquidation of 50,000 USD or more in the signal's bar, within two rows of its price range.
export function hasLiq(signal: Signal, rows: readonly LiqRow[], tfMs: number, rowPrice: number): boolean {
  const lo = signal.price_lo - 2 * rowPrice;
  const hi = signal.price_hi + 2 * rowPrice;
  return rows.some(([t, , price, , usd]) =>
    usd >= liqNearUsd && t >= signal.bar_t && t < signal.bar_t + tfMs && price >= lo && price <= hi);
}

export function badges(signal: Signal, liq: boolean): string[] {
  const list: string[] = [];
  if (signal.provisional) list.push("forming");
  if (signal.confirmed) list.push("confirmed");
  if (signal.strong) list.push("strong");
  if (liq) list.push("liq");
  if (signal.venue_top) list.push(`${sourceLabel(signal.venue_top[0])} ${Math.round(signal.venue_top[1] * 100)}%`);
  return list;
}

export function legendText(group: number, notice: string): string {
  const known = noticeTexts[notice];
  return `rows: ${group} ${group === 1 ? "tick" : "ticks"}${known ? ` · ${known}` : ""}`;
}

export function liveSignature(list: readonly Signal[]): string {
  return list.map((s) => `${s.id}:${s.strength}:${s.vol.toFixed(2)},`).join("");
}

export interface ThemeColors {
  up: string;
  down: string;
  poc: string;
}

export function signalColor(signal: Signal, so: StudyOptions, theme: ThemeColors): string {
  const part = (keysOf(signal.kind) ?? kindKeys.stacked_imbalance).color;
  const chosen = so[`sigC${part}${signal.side === "bull" ? "Bull" : "Bear"}`];
  if (typeof chosen === "string" && chosen !== "") return chosen;
  if (signal.kind === "absorption") return theme.poc;
  return signal.side === "bull" ? theme.up : theme.down;
}

export const dashOf = (style: unknown) => (style === "solid" ? [] : style === "dotted" ? [1.5, 3] : [5, 4]);
