// The Fibonacci retracement and extension: a line per enabled level between the leftmost and rightmost
// points (to the plot's right edge when extended), the bands between levels, the labels, and a dotted line
// through the anchors.
import type { Drawing } from "./drawing";
import { fibLevels, type XY } from "./geometry";
import { fade, line, type PaintScene } from "./scene";

export function paintFib(ctx: CanvasRenderingContext2D, d: Drawing, pts: XY[], scene: PaintScene): void {
  const fib = d.fib;
  if (!fib) return;
  const left = Math.min(...pts.map((pt) => pt.x));
  const right = fib.extend ? scene.proj.w : Math.max(...pts.map((pt) => pt.x));
  const levels = fibLevels(d).map((level) => ({ ...level, y: scene.proj.y(level.price) }));
  if (fib.fills) {
    for (let i = 1; i < levels.length; i++) {
      const [y0, y1] = [levels[i - 1].y, levels[i].y];
      if (y0 === null || y1 === null) continue;
      ctx.fillStyle = fade(levels[i].color, d.opacity);
      ctx.fillRect(left, Math.min(y0, y1), right - left, Math.abs(y1 - y0));
    }
  }
  const dash = ctx.getLineDash();
  ctx.font = `${d.fontSize ?? 11}px ${scene.theme.mono}`;
  ctx.textBaseline = "alphabetic";
  for (const level of levels) {
    if (level.y === null) continue;
    ctx.strokeStyle = level.color;
    line(ctx, left, level.y, right, level.y);
    if (fib.labels) {
      ctx.fillStyle = level.color;
      ctx.fillText(`${level.v} (${level.price.toFixed(scene.precision)})`, left + 4, level.y - 3);
    }
  }
  ctx.strokeStyle = fade(d.color, 0.6);
  ctx.setLineDash([2, 3]);
  ctx.beginPath();
  pts.forEach((pt, i) => (i === 0 ? ctx.moveTo(pt.x, pt.y) : ctx.lineTo(pt.x, pt.y)));
  ctx.stroke();
  ctx.setLineDash(dash);
}
