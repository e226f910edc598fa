// The big-trade bubbles: circles at the time and price of each large trade, sized by its notional, from a
// list kept in time order so a paint looks up the visible window instead of walking every row.
import { colorAlpha } from "../shell/color";
import { ringedCircle } from "./canvas_shapes";
import type { TradeRow } from "./flow";
import type { StudyOptions } from "./study_options";
import { firstAtOrAfter } from "./time_rows";

const maxRadius = 80;

export function bubbleRadius(notional: number, minNotional: number): number {
  return Math.min(maxRadius, 15 + 9 * Math.sqrt(notional / Math.max(1, minNotional)));
}

export function fmtBubble(value: number): string {
  const scaled = (unit: number, suffix: string, wholeFrom: number) =>
    `${(value / unit).toFixed(value >= wholeFrom ? 0 : 1)}${suffix}`;
  if (value >= 1e9) return `${(value / 1e9).toFixed(1)}B`;
  if (value >= 1e6) return scaled(1e6, "M", 1e7);
  if (value >= 1e3) return scaled(1e3, "K", 1e5);
  return value.toFixed(0);
}

export interface BubbleScene {
  w: number;
  h: number;
  so: StudyOptions;
  minNotional: number;
  mask: number;
  // the times whose bubbles may reach into the plot
  from: number;
  to: number;
  x(t: number): number | null;
  y(price: number): number | null;
  color(name: string): string;
}

export function drawBubbles(ctx: CanvasRenderingContext2D, rows: readonly TradeRow[], scene: BubbleScene): void {
  const buy = String(scene.so.bubBuy || scene.color("bubble-buy"));
  const sell = String(scene.so.bubSell || scene.color("bubble-sell"));
  // [fill, ring] of sells (0) and buys (1), parsed once a paint
  const paints = [sell, buy].map((color) => [colorAlpha(color, 0.42), colorAlpha(color, 0.85)]);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.lineWidth = 1;
  let fontPx = 0;
  for (let i = firstAtOrAfter(rows, scene.from); i < rows.length && rows[i][0] <= scene.to; i++) {
    const [t, price, , side, source, notional] = rows[i];
    if (((scene.mask >>> source) & 1) !== 1) continue;
    const x = scene.x(t);
    const y = scene.y(price);
    if (x === null || y === null) continue;
    const r = bubbleRadius(notional, scene.minNotional);
    if (x < -r || y < -r || x > scene.w + r || y > scene.h + r) continue;
    const [fill, ring] = paints[side === 1 ? 1 : 0];
    ringedCircle(ctx, x, y, r, fill, ring);
    ctx.fillStyle = "#fff";
    const px = Math.max(10, Math.min(15, 0.55 * r));
    // setting the font parses it: only when its size changes
    if (px !== fontPx) {
      fontPx = px;
      ctx.font = `600 ${px}px monospace`;
    }
    ctx.fillText(fmtBubble(notional), x, y);
  }
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
}
