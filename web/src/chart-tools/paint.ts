// Painting one drawing in plot pixels: the lines, box, stroke and text types here, the Fibonacci and range
// types in their own modules; then its label, its handles when selected and its padlock when locked.
import { fitToDraw, type Drawing } from "./drawing";
import { handlePts, lineEnds, screenPts, type XY } from "./geometry";
import { paintFib } from "./paint_fib";
import { paintFrvp, paintTpo } from "./paint_range";
import { fade, line, strokeOf, type PaintScene } from "./scene";

const handleRadius = 4.5;

function paintBody(ctx: CanvasRenderingContext2D, d: Drawing, pts: XY[], scene: PaintScene): void {
  const [a, b] = pts;
  switch (d.type) {
    case "trend":
    case "ray":
    case "extended": {
      const [from, to] = lineEnds(d, a, b, scene.proj);
      line(ctx, from.x, from.y, to.x, to.y);
      return;
    }
    case "rect": {
      const [x, y] = [Math.min(a.x, b.x), Math.min(a.y, b.y)];
      const [bw, bh] = [Math.abs(b.x - a.x), Math.abs(b.y - a.y)];
      if (d.fill) {
        ctx.fillStyle = fade(d.color, d.opacity);
        ctx.fillRect(x, y, bw, bh);
      }
      ctx.strokeRect(x, y, bw, bh);
      return;
    }
    case "brush": {
      ctx.beginPath();
      pts.forEach((pt, i) => (i === 0 ? ctx.moveTo(pt.x, pt.y) : ctx.lineTo(pt.x, pt.y)));
      ctx.stroke();
      return;
    }
    case "text":
      ctx.fillStyle = d.color;
      ctx.font = `${d.fontSize ?? 14}px ${scene.theme.font}`;
      ctx.textBaseline = "middle";
      ctx.fillText(d.label || "Text", a.x, a.y);
      return;
    case "fibret":
    case "fibext":
      paintFib(ctx, d, pts, scene);
      return;
    case "frvp":
      paintFrvp(ctx, d, pts, scene);
      return;
    case "tpo":
      paintTpo(ctx, d, pts, scene);
  }
}

// One coordinate is enough for the horizontal and vertical types.
function paintAxisLine(ctx: CanvasRenderingContext2D, d: Drawing, scene: PaintScene): XY | null {
  const { w, h } = scene.proj;
  if (d.type === "vline") {
    const x = scene.proj.x(d.pts[0].t);
    if (x === null) return null;
    line(ctx, x, 0, x, h);
    return { x, y: 0 };
  }
  const y = scene.proj.y(d.pts[0].p);
  if (y === null) return null;
  const x = d.type === "hray" ? scene.proj.x(d.pts[0].t) : 0;
  if (x === null) return null;
  line(ctx, x, y, w, y);
  return { x, y };
}

export function paintDrawing(ctx: CanvasRenderingContext2D, d: Drawing, scene: PaintScene, selected: boolean): void {
  strokeOf(ctx, d);
  let first: XY | null;
  let middle: XY | null;
  if (d.type === "hline" || d.type === "hray" || d.type === "vline") {
    first = middle = paintAxisLine(ctx, d, scene);
  } else {
    const pts = screenPts(d.pts, scene.proj);
    if (!pts) return;
    paintBody(ctx, d, pts, scene);
    first = pts[0];
    middle = pts[Math.floor((pts.length - 1) / 2)];
  }
  if (!first || !middle) return;
  ctx.setLineDash([]);
  if (d.label && d.type !== "text") {
    ctx.fillStyle = d.color;
    ctx.font = `11px ${scene.theme.font}`;
    ctx.textBaseline = "alphabetic";
    ctx.fillText(d.label, middle.x + 4, middle.y - 6);
  }
  if (selected) paintHandles(ctx, d, scene);
  if (d.locked) paintLock(ctx, first.x + 5, first.y + 5, scene.theme.dim);
}

function paintHandles(ctx: CanvasRenderingContext2D, d: Drawing, scene: PaintScene): void {
  ctx.fillStyle = scene.theme.bg;
  ctx.strokeStyle = d.color;
  ctx.lineWidth = 1.5;
  for (const pt of handlePts(d, scene.proj)) {
    if (!pt) continue;
    ctx.beginPath();
    ctx.arc(pt.x, pt.y, handleRadius, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  }
}

function paintLock(ctx: CanvasRenderingContext2D, x: number, y: number, color: string): void {
  ctx.fillStyle = color;
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.2;
  ctx.fillRect(x, y + 3, 8, 6);
  ctx.beginPath();
  ctx.arc(x + 4, y + 3, 3, Math.PI, 0);
  ctx.stroke();
}

// Every drawing fit to draw and not hidden, in list order; the ones painted are handed back.
export function paintList(ctx: CanvasRenderingContext2D, list: readonly unknown[], scene: PaintScene, selected: string | null): Drawing[] {
  const shown = list.filter((d): d is Drawing => fitToDraw(d) && !d.hidden);
  for (const d of shown) paintDrawing(ctx, d, scene, d.id === selected);
  return shown;
}
