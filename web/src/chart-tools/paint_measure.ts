// The measurement on show: the shaded box with its two arrows, the box of the three lines, and its bands
// and tags on both axes.
import type { Pt } from "./drawing";
import { screenPts } from "./geometry";
import { measureLines, rises, type MeasureContext } from "./measure_text";
import { priceTag, type TagArea } from "./price_tags";
import { fade, line, type PaintScene } from "./scene";

export interface MeasureScene extends PaintScene, MeasureContext {
  area: TagArea;
  // height of the time axis under the plot
  timeAxisH: number;
  timeText(ms: number): string;
}

const headLen = 7;
const headAngle = 0.5;
const minTimeAxisPx = 10;

function arrow(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number): void {
  line(ctx, x0, y0, x1, y1);
  if (Math.hypot(x1 - x0, y1 - y0) < 10) return;
  const angle = Math.atan2(y1 - y0, x1 - x0);
  for (const side of [-headAngle, headAngle]) {
    line(ctx, x1, y1, x1 - headLen * Math.cos(angle + side), y1 - headLen * Math.sin(angle + side));
  }
}

export function paintMeasure(ctx: CanvasRenderingContext2D, a: Pt, b: Pt, scene: MeasureScene): void {
  const pts = screenPts([a, b], scene.proj);
  if (!pts) return;
  const [p, q] = pts;
  const { w, h } = scene.proj;
  const color = rises(a, b) ? "#2962ff" : "#f23645";
  const [x0, x1, y0, y1] = [Math.min(p.x, q.x), Math.max(p.x, q.x), Math.min(p.y, q.y), Math.max(p.y, q.y)];
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, w, h);
  ctx.clip();
  ctx.fillStyle = fade(color, 0.18);
  ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.2;
  ctx.setLineDash([]);
  arrow(ctx, p.x, (y0 + y1) / 2, q.x, (y0 + y1) / 2);
  arrow(ctx, (x0 + x1) / 2, p.y, (x0 + x1) / 2, q.y);
  ctx.restore();

  const lines = measureLines(a, b, scene);
  ctx.font = `12px ${scene.theme.font}`;
  const boxW = Math.max(...lines.map((text) => ctx.measureText(text).width)) + 24;
  const boxH = 18 * lines.length + 12;
  let top = rises(a, b) ? y0 - 8 - boxH : y1 + 8;
  if (top < 2) top = y1 + 8;
  if (top + boxH > h - 2) top = Math.max(2, y0 - 8 - boxH);
  const left = Math.max(2, Math.min(w - boxW - 2, (x0 + x1) / 2 - boxW / 2));
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.roundRect(left, top, boxW, boxH, 6);
  ctx.fill();
  ctx.fillStyle = "#ffffff";
  ctx.textAlign = "center";
  ctx.textBaseline = "alphabetic";
  lines.forEach((text, i) => ctx.fillText(text, left + boxW / 2, top + 15 + 18 * i));
  ctx.textAlign = "left";

  const area = scene.area;
  ctx.fillStyle = fade(color, 0.25);
  ctx.fillRect(area.w, y0, area.axisW, y1 - y0);
  for (const [pt, y] of [[a, p.y], [b, q.y]] as const) priceTag(ctx, area, y, pt.p.toFixed(scene.precision), color, "#ffffff");
  // a pane below may carry the time axis, and then there is none under this plot
  if (scene.timeAxisH < minTimeAxisPx) return;
  ctx.fillStyle = fade(color, 0.25);
  ctx.fillRect(x0, h, x1 - x0, scene.timeAxisH);
  ctx.font = `11px ${scene.theme.mono}`;
  for (const [pt, x] of [[a, p.x], [b, q.x]] as const) {
    const text = scene.timeText(pt.t);
    const tagW = ctx.measureText(text).width + 10;
    ctx.fillStyle = color;
    ctx.fillRect(x - tagW / 2, h + 2, tagW, Math.max(0, scene.timeAxisH - 4));
    ctx.fillStyle = "#ffffff";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, x, h + scene.timeAxisH / 2);
    ctx.textAlign = "left";
  }
}
