// The texts of the flush detector's status and events.
import { fmtPct } from "./formats";

export type FlushStatus = Record<string, unknown> & { events?: Array<Record<string, unknown>>; rule?: Record<string, unknown> };

const num = (value: unknown) => Number(value ?? 0);
export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

export function flushBadge(status: FlushStatus): { text: string; on: boolean } {
  const on = Boolean(status.active) || (!status.warming_up && Boolean(status.connected));
  if (status.active) return { text: "FLUSH ON", on };
  if (status.warming_up) return { text: `warming up ${num(status.ready)}/${num(status.total)}`, on };
  return { text: status.connected ? "watching" : "connecting", on };
}

// How close the market is to a flush, 0 to 100 with one decimal; a rising market is 0.
export function meterFill(status: FlushStatus): string {
  if (status.market_pct === null || status.market_pct === undefined) return "0.0";
  const share = num(status.market_pct) / num(status.threshold_pct);
  return (Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0)) * 100).toFixed(1);
}

export function gaugeLine(status: FlushStatus): string {
  if (status.market_pct === null || status.market_pct === undefined) {
    return `Median coin, last hour. Needs an hour of prices for ${num(status.total) || "every"} coins.`;
  }
  return `median coin, last hour · flush at ${num(status.threshold_pct)}% · ${num(status.coins)} coins`;
}

export function minutesLeft(exitAt: number, now: number): number {
  return Math.min(60, Math.max(0, Math.ceil((exitAt - now) / 60_000)));
}

export function noteText(event: Record<string, unknown>): string {
  if (event.type === "start") return `Flush started · market ${fmtPct(num(event.market_pct), 1)} in 1h`;
  return `Flush ended after ${num(event.minutes)}m · deepest ${fmtPct(num(event.depth_pct), 1)} · ${plural(num(event.signals), "signal")}`;
}
