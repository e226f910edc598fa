// What painting a drawing needs of the chart: the projection, the price format, the candles and the
// theme colours, gathered once per redraw.
import type { ChartCandle } from "../chart/candles";
import { colorWithOpacity } from "../shell/color";
import { dashOf, type Drawing } from "./drawing";
import type { Projection } from "./geometry";

export interface Theme {
  bg: string;
  text: string;
  dim: string;
  accent: string;
  up: string;
  down: string;
  poc: string;
  font: string;
  mono: string;
}

export interface PaintScene {
  proj: Projection;
  precision: number;
  tick: number;
  tfMs: number;
  candles: readonly ChartCandle[];
  theme: Theme;
}

// Colour texts at an opacity, parsed once: a redraw asks for the same few many times.
const faded = new Map<string, string>();
const fadedCap = 512;

export function fade(color: string, opacity: number): string {
  const key = `${color}|${opacity}`;
  let value = faded.get(key);
  if (value === undefined) {
    if (faded.size >= fadedCap) faded.clear();
    value = colorWithOpacity(color, opacity);
    faded.set(key, value);
  }
  return value;
}

// The line of a drawing: its colour at its opacity (opaque for the types whose opacity is their fill's).
export function strokeOf(ctx: CanvasRenderingContext2D, d: Drawing): void {
  const filledType = d.type === "rect" || d.type === "fibret" || d.type === "fibext";
  ctx.strokeStyle = filledType ? d.color : fade(d.color, d.opacity);
  ctx.lineWidth = d.width;
  ctx.setLineDash(dashOf(d.style));
}

export function line(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number): void {
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}
