// The three lines of a measurement between two anchors: the price move, the bars and their duration, and
// the volume traded over them.
import type { ChartCandle } from "../chart/candles";
import { fmtVol } from "../shell/format";
import type { Pt } from "./drawing";

export interface MeasureContext {
  precision: number;
  tick: number;
  tfMs: number;
  candles: readonly ChartCandle[];
  logicalOf(t: number): number;
}

const minus = "\u2212";
const dayMs = 86400000;
const hourMs = 3600000;
const minuteMs = 60000;

export const rises = (a: Pt, b: Pt) => b.p >= a.p;

export function durationText(ms: number): string {
  const days = Math.floor(ms / dayMs);
  const hours = Math.floor((ms - days * dayMs) / hourMs);
  const minutes = Math.round((ms - days * dayMs - hours * hourMs) / minuteMs);
  const parts = [days ? `${days}d` : "", hours ? `${hours}h` : "", minutes || (!days && !hours) ? `${minutes}m` : ""];
  return parts.filter(Boolean).join(" ");
}

export function measureLines(a: Pt, b: Pt, ctx: MeasureContext): string[] {
  const dp = b.p - a.p;
  const sign = dp >= 0 ? "+" : minus;
  const pct = a.p === 0 ? 0 : Math.abs((dp / a.p) * 100);
  const ticks = ctx.tick > 0 ? Math.round(Math.abs(dp) / ctx.tick) : 0;
  const move = `${sign}${Math.abs(dp).toFixed(ctx.precision)} (${sign}${pct.toFixed(2)}%) ${sign}${ticks.toLocaleString("en-US")}`;
  const i0 = ctx.logicalOf(a.t);
  const i1 = ctx.logicalOf(b.t);
  const n = Math.abs(Math.round(i1 - i0));
  let volume = 0;
  const last = Math.min(ctx.candles.length - 1, Math.floor(Math.max(i0, i1)));
  for (let i = Math.max(0, Math.ceil(Math.min(i0, i1))); i <= last; i++) volume += ctx.candles[i].volume;
  return [move, `${n} bars, ${durationText(n * ctx.tfMs)}`, `Vol ${fmtVol(volume)}`];
}
