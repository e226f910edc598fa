// What the analysis page reads and says: the tickers of the box, the progress, and one coin card's
// score, flags, metrics and warnings. Nothing here touches the page.
import { fmtMoney, fmtPct, fmtPrice, fmtRatio } from "../overview/formats";
import type { JobRecord } from "./job_follow";

// Split at commas and white space, each without a trailing "USDT" in any case.
export function parseTickers(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((ticker) => ticker.trim().replace(/usdt$/i, ""))
    .filter((ticker) => ticker !== "");
}

// The coin being read counts as one more done, but never past the total.
export const analysisProgressText = (job: JobRecord) =>
  `Analyzing ${job.current.toUpperCase()} (${Math.min(job.done + 1, job.total)}/${job.total})…`;

export type Tint = "down" | "poc" | "accent" | "up" | "dim";

export function stressTint(score: number): Tint {
  if (score >= 75) return "down";
  if (score >= 50) return "poc";
  if (score >= 25) return "accent";
  return "up";
}

const flagTints: Record<string, Tint> = { red: "down", yellow: "poc", green: "up", blue: "accent", none: "dim" };

export const flagTint = (color: string): Tint => flagTints[color] ?? "dim";

const shownWarnings = 4;

export const warningsText = (warnings: readonly string[]) =>
  `Some fields unavailable: ${warnings.slice(0, shownWarnings).join("; ")}${warnings.length > shownWarnings ? "…" : ""}`;

export interface Flag {
  color: string;
  text: string;
}

export interface AnalysisResult {
  ticker: string;
  symbol: string;
  // absent when the coin failed
  metrics: Record<string, unknown> | null;
  flags: Flag[];
  // why a coin without metrics has none, when the back end says
  error: string;
}

type Raw = Record<string, unknown>;

const record = (value: unknown): Raw => (value && typeof value === "object" && !Array.isArray(value) ? (value as Raw) : {});

export function readResult(raw: unknown): AnalysisResult {
  const result = record(raw);
  return {
    ticker: typeof result.ticker === "string" ? result.ticker : "",
    symbol: typeof result.symbol === "string" ? result.symbol : "",
    metrics: result.metrics && typeof result.metrics === "object" && !Array.isArray(result.metrics) ? (result.metrics as Raw) : null,
    flags: Array.isArray(result.flags) ? result.flags.map((flag) => ({ color: String(record(flag).color ?? ""), text: String(record(flag).text ?? "") })) : [],
    error: typeof result.error === "string" ? result.error : "",
  };
}

export const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

export const failedText = (result: AnalysisResult) => `${result.ticker.toUpperCase()}: ${result.error || "failed to load data."}`;

export interface MetricRow {
  label: string;
  value: string;
  hot: boolean;
}

const volumeMedianDays = 7;
const na = "N/A";
const fixed = (value: number | null, digits: number, unit: string) => (value === null ? na : `${value.toFixed(digits)}${unit}`);

export function metricRows(metrics: Raw): MetricRow[] {
  const get = (key: string) => number(metrics[key]);
  const row = (label: string, value: string, hot = false): MetricRow => ({ label, value, hot });
  const spike = metrics.volume_spike_flag === true;
  const divergence = metrics.divergence_flag === true;
  const extreme = typeof metrics.ratio_extreme === "string" && metrics.ratio_extreme !== "" ? ` (24h ${metrics.ratio_extreme})` : "";
  const globalRatio = get("global_long_short_ratio");
  const athChange = get("ath_change_pct");
  const ath = get("ath");
  const volumeRatio = get("volume_24h_median_ratio");
  return [
    row("Market cap", fmtMoney(get("market_cap"))),
    row("FDV", fmtMoney(get("fdv"))),
    row("FDV / MCap", fixed(get("fdv_mcap_ratio"), 2, "x")),
    row("Circ. supply % of max", fixed(get("circulating_pct_of_max"), 1, "%")),
    row("Open interest (USD)", fmtMoney(get("open_interest_usd"))),
    row("OI / MCap", fixed(get("oi_market_cap_ratio"), 2, "%")),
    row("OI change 24h", fmtPct(get("oi_change_pct_24h"))),
    row("Futures / spot volume", fixed(get("futures_spot_volume_ratio"), 2, "x")),
    row(`Weekly volume median (daily, ${volumeMedianDays}d)`, fmtMoney(get("weekly_volume_median_usd"))),
    row("24h volume / weekly median", volumeRatio === null ? na : `${fmtRatio(volumeRatio)}${spike ? " (spike)" : ""}`, spike && volumeRatio !== null),
    row("Funding rate (8h)", fmtPct(get("funding_rate_8h"), 4)),
    row("Funding annualized", fmtPct(get("annualized_funding_cost_pct"), 1)),
    row("Funding avg (7d)", fmtPct(get("funding_avg_7d_pct"), 4)),
    row("Basis (mark vs index)", fmtPct(get("basis_pct"), 3)),
    row("Global long/short", globalRatio === null ? na : `${fmtRatio(globalRatio)}${extreme}`),
    row("Top trader L/S (position)", fmtRatio(get("top_trader_position_ratio"))),
    row("Top trader L/S (account)", fmtRatio(get("top_trader_account_ratio"))),
    row("Taker buy/sell", fmtRatio(get("taker_buy_sell_ratio"))),
    row("Crowd / smart-money divergence", divergence ? "YES — retail short, top traders long" : "No", divergence),
    row("RSI (14, 1h)", fixed(get("rsi_14"), 1, "")),
    row("Realized vol 24h", fixed(get("realized_vol_24h_pct"), 2, "%")),
    row("ATH", ath === null ? na : `${fmtPrice(ath)}${athChange === null ? "" : ` (${fmtPct(athChange)})`}`),
  ];
}
