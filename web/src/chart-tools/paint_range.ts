// The fixed-range volume profile and the TPO range: a shaded band between the two points' times and the
// profile of the candles whose intervals overlap it.
import type { ChartCandle } from "../chart/candles";
import { profileFromCandles, tpoFromCandles, tpoLetters, type TpoProfile, type VolumeProfile } from "../chart/volume_profile";
import type { Drawing } from "./drawing";
import type { XY } from "./geometry";
import { fade, line, type PaintScene } from "./scene";

const tpoRows = 45;
const minPeriodMs = 1800000;
const pocLine = "#f6465d";

interface Band {
  x0: number;
  x1: number;
  cs: readonly ChartCandle[];
}

// Candles are in time order: the overlapping run is found by halving.
export function rangeCandles(candles: readonly ChartCandle[], t0: number, t1: number, tfMs: number): readonly ChartCandle[] {
  const [start, end] = [Math.min(t0, t1), Math.max(t0, t1)];
  let lo = 0;
  let hi = candles.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (candles[mid].time * 1000 + tfMs > start) hi = mid;
    else lo = mid + 1;
  }
  let last = lo;
  while (last < candles.length && candles[last].time * 1000 < end) last++;
  return candles.slice(lo, last);
}

// A range's profile is kept until its range, its settings or its candles change; the live candle changes
// in place, so its prices and volume are part of the key.
const kept = new WeakMap<Drawing, { key: string; r: number; value: VolumeProfile | TpoProfile | null }>();

function keptProfile<T extends VolumeProfile | TpoProfile>(d: Drawing, cs: readonly ChartCandle[], settings: string, make: () => { r: number; value: T | null }): { r: number; value: T | null } {
  const last = cs[cs.length - 1];
  const key = `${settings}|${cs.length}|${cs[0]?.time}|${last?.time}|${last?.high}|${last?.low}|${last?.volume}|${last?.tb}`;
  const found = kept.get(d);
  if (found?.key === key) return found as { key: string; r: number; value: T | null };
  const made = make();
  kept.set(d, { key, ...made });
  return made;
}

function band(ctx: CanvasRenderingContext2D, d: Drawing, pts: XY[], scene: PaintScene): Band {
  const [x0, x1] = [Math.min(pts[0].x, pts[1].x), Math.max(pts[0].x, pts[1].x)];
  ctx.fillStyle = fade(d.color, 0.07);
  ctx.fillRect(x0, 0, x1 - x0, scene.proj.h);
  ctx.setLineDash([]);
  ctx.lineWidth = 1;
  ctx.strokeStyle = fade(d.color, 0.55);
  line(ctx, x0, 0, x0, scene.proj.h);
  line(ctx, x1, 0, x1, scene.proj.h);
  return { x0, x1, cs: rangeCandles(scene.candles, d.pts[0].t, d.pts[1].t, scene.tfMs) };
}

function rowSize(cs: readonly ChartCandle[], rows: number, tick: number): number {
  let hi = -Infinity;
  let lo = Infinity;
  for (const c of cs) {
    hi = Math.max(hi, c.high);
    lo = Math.min(lo, c.low);
  }
  return Math.max(1, Math.round((hi - lo) / rows / tick)) * tick;
}

export function paintFrvp(ctx: CanvasRenderingContext2D, d: Drawing, pts: XY[], scene: PaintScene): void {
  const { x0, x1, cs } = band(ctx, d, pts, scene);
  const cfg = d.frvp;
  if (cs.length === 0 || !cfg) return;
  const rows = Math.max(1, cfg.rows || 40);
  const { r, value: profile } = keptProfile(d, cs, `v|${rows}|${cfg.vaPct}|${scene.tick}`, () => {
    const r = rowSize(cs, rows, scene.tick);
    return { r, value: profileFromCandles(cs, r, cfg.vaPct / 100) };
  });
  if (!profile) return;
  const { proj, theme } = scene;
  const [v0, v1] = [Math.max(0, x0), Math.min(proj.w, x1)];
  const maxW = Math.max(30, Math.min(cfg.width, (v1 - v0) * (cfg.widthPct || 0.35)));
  const largest = profile.rows.reduce((m, row) => Math.max(m, row.bid + row.ask), 0) || 1;
  const fromRight = cfg.placement === "right";
  // [outside, inside] the value area, for the sell (or whole) part and the buy part
  const shades = (color: string) => [fade(color, 0.22), fade(color, 0.5)];
  const [sell, buy] = cfg.split ? [shades(theme.down), shades(theme.up)] : [shades(d.color), shades(d.color)];
  const bar = (from: number, len: number, y: number, height: number, color: string) => {
    ctx.fillStyle = color;
    ctx.fillRect(fromRight ? x1 - from - len : x0 + from, y, len, height);
  };
  for (const row of profile.rows) {
    const top = proj.y((row.g + 1) * r);
    const bottom = proj.y(row.g * r);
    if (top === null || bottom === null) continue;
    const height = Math.max(1, Math.abs(bottom - top) - 1);
    const inside = row.g >= profile.val && row.g <= profile.vah ? 1 : 0;
    const y = Math.min(top, bottom);
    const sellLen = ((cfg.split ? row.bid : row.bid + row.ask) / largest) * maxW;
    bar(0, sellLen, y, height, sell[inside]);
    if (cfg.split) bar(sellLen, (row.ask / largest) * maxW, y, height, buy[inside]);
  }
  ctx.font = `10px ${theme.mono}`;
  ctx.textAlign = "right";
  const mark = (name: string, price: number, color: string, dash: number[], width: number) => {
    const y = proj.y(price);
    if (y === null) return;
    ctx.strokeStyle = color;
    ctx.lineWidth = width;
    ctx.setLineDash(dash);
    line(ctx, v0, y, v1, y);
    ctx.fillStyle = color;
    ctx.fillText(`${name} ${price.toFixed(scene.precision)}`, x1 - 4, y - 4);
  };
  mark("VAH", (profile.vah + 1) * r, theme.accent, [4, 3], 1);
  mark("VAL", profile.val * r, theme.accent, [4, 3], 1);
  mark("POC", (profile.poc + 0.5) * r, pocLine, [], 1.6);
  ctx.textAlign = "left";
  ctx.setLineDash([]);
}

export function paintTpo(ctx: CanvasRenderingContext2D, d: Drawing, pts: XY[], scene: PaintScene): void {
  const { x0, x1, cs } = band(ctx, d, pts, scene);
  if (cs.length === 0) return;
  const period = Math.max(scene.tfMs, minPeriodMs);
  const { r, value: tpo } = keptProfile(d, cs, `t|${period}|${scene.tick}`, () => {
    const r = rowSize(cs, tpoRows, scene.tick);
    return { r, value: tpoFromCandles(cs, r, period) };
  });
  if (!tpo) return;
  const { proj, theme } = scene;
  const step = Math.max(5, Math.min(9, (x1 - x0) / 53));
  const barColors = { poc: fade(theme.poc, 0.55), area: fade(d.color, 0.55), dim: fade(theme.dim, 0.55) };
  for (const row of tpo.rows) {
    const top = proj.y((row.g + 1) * r);
    const bottom = proj.y(row.g * r);
    if (top === null || bottom === null) continue;
    const rowPx = Math.abs(bottom - top);
    const inArea = row.g >= tpo.vaLo && row.g <= tpo.vaHi;
    const isPoc = row.g === tpo.poc;
    if (rowPx < 8) {
      ctx.fillStyle = isPoc ? barColors.poc : inArea ? barColors.area : barColors.dim;
      ctx.fillRect(x0 + 3, Math.min(top, bottom), row.ls.length * step, Math.max(1, rowPx - 0.5));
      continue;
    }
    ctx.font = `${Math.max(7, Math.min(11, rowPx - 1))}px ${theme.mono}`;
    ctx.textBaseline = "middle";
    ctx.fillStyle = isPoc ? theme.poc : inArea ? theme.text : theme.dim;
    const y = (top + bottom) / 2;
    row.ls.forEach((letter, k) => ctx.fillText(tpoLetters[letter], x0 + 3 + k * step, y));
  }
  ctx.textBaseline = "alphabetic";
}
