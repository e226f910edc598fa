// Drawing the footprint signals that pass the tab's filter: zones for stacked imbalance and absorption, lines
// for the other levels, and lettered rings for the markers, stacked away from the bar when several share it.
// A level that ended stops at its end, faded, without the label at the plot's right edge.
import { colorAlpha } from "../shell/color";
import { hLine, ringedCircle } from "./canvas_shapes";
import { dashOf, signalColor, type Signal, type ThemeColors } from "./signal_rules";
import type { StudyOptions } from "./study_options";

export interface SignalScene {
  w: number;
  h: number;
  so: StudyOptions;
  spacing: number;
  theme: ThemeColors & { bg: string };
  x(t: number): number | null;
  y(price: number): number | null;
  liq(signal: Signal): boolean;
}

const zoneKinds = new Set(["stacked_imbalance", "absorption"]);
const levelNames: Record<string, string> = { stacked_imbalance: "STACK", absorption: "ABS", unfinished_auction: "UA" };
const arrowPx = 6;

export function drawSignals(ctx: CanvasRenderingContext2D, signals: readonly Signal[], scene: SignalScene): void {
  const stacked = new Map<string, number>();
  for (const signal of signals) {
    const ended = signal.end_t !== null && signal.end_t !== undefined;
    if (ended && !signal.is_level) continue;
    const x = scene.x(signal.bar_t);
    if (x === null) continue;
    const so = scene.so;
    const a = (signal.provisional ? Number(so.sigProvAlpha) : 1) * (ended ? Number(so.sigFadeAlpha) : 1);
    const color = signalColor(signal, so, scene.theme);
    if (signal.is_level) drawLevel(ctx, signal, x, a, color, ended, scene);
    else {
      const key = `${signal.bar_t}|${signal.side}`;
      const k = stacked.get(key) ?? 0;
      if (drawMarker(ctx, signal, x, k, a, color, scene)) stacked.set(key, k + 1);
    }
  }
  ctx.setLineDash([]);
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
}

function drawLevel(ctx: CanvasRenderingContext2D, signal: Signal, x: number, a: number, color: string, ended: boolean, scene: SignalScene): void {
  const { so, w, h } = scene;
  const left = x - scene.spacing / 2;
  const right = ended ? (scene.x(signal.end_t as number) ?? w) : w;
  const yHi = scene.y(signal.price_hi);
  const yLo = scene.y(signal.price_lo);
  if (right < 0 || left > w || yHi === null || yLo === null || yLo < 0 || yHi > h) return;
  const start = Math.max(0, left);
  const height = Math.max(2, yLo - yHi);
  const zone = zoneKinds.has(signal.kind);
  const bull = signal.side === "bull";
  let labelY: number;
  if (zone) {
    ctx.fillStyle = colorAlpha(color, Number(signal.kind === "absorption" ? so.sigAbsFill : so.sigStackFill) * a);
    ctx.fillRect(start, yHi, right - start, height);
    const borderW = Number(so.sigBorderW);
    if (borderW > 0 || signal.confirmed) {
      ctx.strokeStyle = colorAlpha(color, 0.7 * a);
      ctx.lineWidth = signal.confirmed ? Number(so.sigConfirmedW) : borderW;
      ctx.setLineDash(signal.confirmed ? [] : dashOf(so.sigBorderStyle));
      ctx.strokeRect(start + 0.5, yHi + 0.5, right - start - 1, height - 1);
    }
    labelY = yHi + height / 2;
  } else {
    const y = signal.kind === "naked_poc" ? (yHi + yLo) / 2 : bull ? yLo : yHi;
    hLine(ctx, start, right, y, colorAlpha(color, 0.85 * a), Number(so.sigLineW), dashOf(so.sigLineStyle));
    labelY = bull ? yLo + 6 : yHi - 6;
  }
  if (so.sigLabels) drawLabel(ctx, signal, start, labelY, zone && !ended, colorAlpha(color, a), scene);
  if (signal.kind === "absorption" && so.sigTriangles) {
    const r = Number(so.sigMarkerR);
    const tip = bull ? yLo + 3 : yHi - 3;
    const base = bull ? yLo + 2 * r : yHi - 2 * r;
    ctx.fillStyle = colorAlpha(color, a);
    ctx.beginPath();
    ctx.moveTo(x - r, base);
    ctx.lineTo(x + r, base);
    ctx.lineTo(x, tip);
    ctx.closePath();
    ctx.fill();
  }
}

function levelLabel(signal: Signal, liq: boolean): string {
  let text = levelNames[signal.kind] ?? "nPOC";
  if (zoneKinds.has(signal.kind) && signal.tests > 0) text += ` ×${signal.tests}`;
  if (liq) text += " liq";
  return text;
}

function arrow(ctx: CanvasRenderingContext2D, x: number, y: number, up: boolean): void {
  const half = arrowPx / 2;
  ctx.beginPath();
  ctx.moveTo(x, y + (up ? half : -half));
  ctx.lineTo(x + arrowPx, y + (up ? half : -half));
  ctx.lineTo(x + half, y + (up ? -half : half));
  ctx.closePath();
  ctx.fill();
}

function drawLabel(ctx: CanvasRenderingContext2D, signal: Signal, start: number, y: number, repeat: boolean, color: string, scene: SignalScene): void {
  const so = scene.so;
  const text = levelLabel(signal, so.sigLiqBadge === true && scene.liq(signal));
  const zone = zoneKinds.has(signal.kind);
  const bull = signal.side === "bull";
  const withArrow = signal.kind === "absorption";
  ctx.font = `${Number(so.sigLabelFont)}px monospace`;
  ctx.fillStyle = color;
  ctx.textBaseline = zone ? "middle" : bull ? "top" : "alphabetic";
  ctx.textAlign = "left";
  if (withArrow) arrow(ctx, start + 3, y, bull);
  ctx.fillText(text, start + 3 + (withArrow ? 10 : 0), y);
  if (!repeat) return;
  ctx.textAlign = "right";
  ctx.fillText(text, scene.w - 4, y);
  if (withArrow) arrow(ctx, scene.w - 4 - ctx.measureText(text).width - 10, y, bull);
}

const markerLetter = (signal: Signal, so: StudyOptions) =>
  String(signal.kind === "delta_divergence" ? so.sigLetterDiv : signal.kind === "exhaustion" ? so.sigLetterExh : so.sigLetterTrap);

// Whether the marker took its place in its bar's stack.
function drawMarker(ctx: CanvasRenderingContext2D, signal: Signal, x: number, k: number, a: number, color: string, scene: SignalScene): boolean {
  const { so, spacing } = scene;
  if (x < -spacing || x > scene.w + spacing) return false;
  const bear = signal.side !== "bull";
  const base = scene.y(bear ? signal.price_hi : signal.price_lo);
  if (base === null) return false;
  const r = Number(so.sigMarkerR);
  const d = bear ? -1 : 1;
  const y = base + d * (Number(so.sigMarkerGap) + k * (2 * r + 3));
  ctx.lineWidth = Number(signal.strong ? so.sigStrongRing : so.sigMarkerRing);
  // a level drawn before may have left its dashes
  ctx.setLineDash([]);
  ringedCircle(ctx, x, y, r, colorAlpha(scene.theme.bg, 0.85 * a), colorAlpha(color, a));
  const font = Number(so.sigMarkerFont);
  ctx.fillStyle = colorAlpha(color, a);
  ctx.font = `bold ${font}px monospace`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(markerLetter(signal, so), x, y);
  if (so.sigLiqBadge === true && scene.liq(signal)) {
    ctx.font = `${Math.max(7, font - 1)}px monospace`;
    ctx.fillText("liq", x, y + d * (r + 5));
  }
  return true;
}
