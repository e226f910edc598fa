// Trading-session boxes: each session's instances over the chart's recent days, with the high, low and mean
// close of the candles inside, and their drawing.
import { colorAlpha } from "../shell/color";
import type { ChartCandle } from "./candles";
import type { SessionCfg, StudyOptions } from "./study_options";
import { sessionMinute, zoneDate, zonedTimeToUtc } from "./zone_time";

const dayMs = 86400000;
const halfDayMs = 43200000;

export interface SessionBox {
  s: number;
  e: number;
  hi: number;
  lo: number;
  avg: number;
  n: number;
  cfg: SessionCfg;
}

// A session's start and end on the zone's date that holds noon UTC of day `dayStart`; an end not after the
// start lies on the next local day.
export function sessionSpan(cfg: SessionCfg, dayStart: number): [number, number] {
  const zone = cfg.tz || "UTC";
  const { year, month, day } = zoneDate(zone, dayStart + halfDayMs);
  const start = zonedTimeToUtc(zone, year, month, day, sessionMinute(cfg.start));
  let end = zonedTimeToUtc(zone, year, month, day, sessionMinute(cfg.end));
  if (end <= start) end = zonedTimeToUtc(zone, year, month, day + 1, sessionMinute(cfg.end));
  return [start, end];
}

// `logical` is the fractional bar index of a time (times in ms; candle times in seconds).
export function sessionBoxes(
  candles: readonly ChartCandle[], tfMs: number, so: StudyOptions, logical: (t: number) => number,
): SessionBox[] {
  if (candles.length === 0) return [];
  const end = candles[candles.length - 1].time * 1000 + tfMs;
  const from = Math.max(candles[0].time * 1000, end - Number(so.sessDays) * dayMs);
  const boxes: SessionBox[] = [];
  const last = candles.length - 1;
  for (let day = Math.floor(from / dayMs) * dayMs - dayMs; day <= Math.floor(end / dayMs) * dayMs + dayMs; day += dayMs) {
    for (const cfg of so.sessList) {
      if (!cfg.on) continue;
      const [s, e] = sessionSpan(cfg, day);
      if (e < from || s > end + dayMs) continue;
      const first = Math.max(0, Math.floor(logical(s) + 1e-6));
      const stop = Math.min(last, Math.ceil(logical(e) - 1e-6) - 1);
      if (stop < first) continue;
      let hi = -Infinity;
      let lo = Infinity;
      let sum = 0;
      for (let i = first; i <= stop; i++) {
        hi = Math.max(hi, candles[i].high);
        lo = Math.min(lo, candles[i].low);
        sum += candles[i].close;
      }
      const n = stop - first + 1;
      boxes.push({ s, e, hi, lo, avg: sum / n, n, cfg });
    }
  }
  return boxes;
}

export interface SessionScene {
  so: StudyOptions;
  w: number;
  h: number;
  x(t: number): number | null;
  y(price: number): number | null;
  price(value: number): string;
  font: string;
}

const dashOf = (style: string) => (style === "solid" ? [] : style === "dotted" ? [2, 4] : [8, 5]);

function hLine(ctx: CanvasRenderingContext2D, y: number, x0: number, x1: number): void {
  ctx.beginPath();
  ctx.moveTo(x0, y);
  ctx.lineTo(x1, y);
  ctx.stroke();
}

export function drawSessions(ctx: CanvasRenderingContext2D, boxes: readonly SessionBox[], scene: SessionScene): void {
  const { so, w, h } = scene;
  const labels: Array<() => void> = [];
  for (const box of boxes) {
    const x0 = scene.x(box.s);
    const x1 = scene.x(box.e);
    const yHi = scene.y(box.hi);
    const yLo = scene.y(box.lo);
    if (x0 === null || x1 === null || yHi === null || yLo === null || x1 < 0 || x0 > w) continue;
    const margin = (Math.abs(yLo - yHi) * Number(so.sessPad)) / 100;
    const top = yHi - margin;
    const bottom = yLo + margin;
    const color = box.cfg.color;
    if (so.sessBox) {
      ctx.fillStyle = colorAlpha(color, Number(box.cfg.fill));
      ctx.fillRect(x0, top, x1 - x0, bottom - top);
    }
    ctx.lineWidth = 1;
    if (so.sessEdges) {
      ctx.strokeStyle = colorAlpha(color, 0.7);
      ctx.setLineDash([2, 4]);
      for (const x of [x0, x1]) {
        ctx.beginPath();
        ctx.moveTo(x, 0);
        ctx.lineTo(x, h);
        ctx.stroke();
      }
    }
    if (so.sessHiLo) {
      ctx.strokeStyle = colorAlpha(color, 0.9);
      ctx.lineWidth = Number(so.sessLineW);
      ctx.setLineDash(dashOf(String(so.sessLineStyle)));
      hLine(ctx, yHi, x0, x1);
      hLine(ctx, yLo, x0, x1);
    }
    if (so.sessAvg) {
      const yAvg = scene.y(box.avg);
      if (yAvg !== null) {
        ctx.strokeStyle = colorAlpha(color, 0.9);
        ctx.lineWidth = 1;
        ctx.setLineDash([2, 4]);
        hLine(ctx, yAvg, x0, x1);
      }
    }
    ctx.setLineDash([]);
    if (so.sessLabels) labels.push(() => drawLabel(ctx, box, scene, Math.max(0, x0), Math.min(w, x1), top, bottom));
  }
  for (const label of labels) label();
}

// The longest set of lines that fits the visible width of the box.
function drawLabel(
  ctx: CanvasRenderingContext2D, box: SessionBox, scene: SessionScene, left: number, right: number, top: number, bottom: number,
): void {
  const font = Number(scene.so.sessFont);
  ctx.font = `${font}px ${scene.font}`;
  const range = box.hi - box.lo;
  const percent = box.lo === 0 ? 0 : (range / box.lo) * 100;
  const rangeLine = `Range: ${scene.price(range)} (${percent.toFixed(2)}%)`;
  const name = box.cfg.name;
  const sets = [[rangeLine, `Avg: ${scene.price(box.avg)}`, name], [rangeLine, name], [name]];
  const room = right - left - 10;
  const lines = sets.find((set) => Math.max(...set.map((line) => ctx.measureText(line).width)) <= room);
  if (!lines) return;
  const gap = font + 3;
  const first = scene.so.sessLabelPos === "above" ? top - 6 - gap * (lines.length - 1) : bottom + font + 4;
  ctx.fillStyle = box.cfg.color;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  lines.forEach((line, i) => ctx.fillText(line, left + 6, first + gap * i));
}
