// Price alerts as lines across the chart with a label and a delete cross, the alerts without a price as
// chips in the top-right corner, and the hit boxes of what was painted.
import type { StudyOptions } from "../chart/study_options";
import { conditionText, isPriceKind, type AlertDef } from "./alert_kinds";

export interface AlertHit {
  id: string;
  kind: "line" | "del";
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface AlertDrag {
  id: string;
  price: number;
}

export interface AlertScene {
  w: number;
  h: number;
  so: StudyOptions;
  lastPrice: number;
  y(price: number): number | null;
  price(value: number): string;
  // theme colours: "alert", "dim", "bg"
  color(name: string): string;
}

const offscreenPx = 20;
const labelX = 8;
const labelH = 18;
const labelPad = 26;
const crossFromEnd = 11;
const delW = 20;
const chipCount = 6;
const chipPad = 14;
const chipGap = 22;
const boxAlpha = 0.85;
export const disabledAlpha = 0.55;
export const mouseTolerance = 6;
export const touchTolerance = 14;

const dashOf = (style: unknown) => (style === "solid" ? [] : style === "dotted" ? [2, 4] : [8, 5]);

// A price alert as it is drawn now: at its dragged price while dragged, in the dim colour when disabled.
export interface PriceLine {
  alert: AlertDef;
  price: number;
  y: number;
  up: boolean;
  colour: string;
}

const baseColour = (scene: AlertScene) => String(scene.so.alColor ?? "") || scene.color("alert");

// The price alerts near enough to the plot to be drawn.
export function priceLines(alerts: readonly AlertDef[], drag: AlertDrag | null, scene: AlertScene): PriceLine[] {
  const base = baseColour(scene);
  const lines: PriceLine[] = [];
  for (const alert of alerts) {
    if (!isPriceKind(alert.kind)) continue;
    const dragged = drag?.id === alert.id;
    const price = dragged ? drag.price : Number(alert.params.price);
    const y = scene.y(price);
    if (y === null || y < -offscreenPx || y > scene.h + offscreenPx) continue;
    const up = dragged ? price > scene.lastPrice : alert.kind === "price_above";
    lines.push({ alert, price, y, up, colour: alert.enabled ? base : scene.color("dim") });
  }
  return lines;
}

export function paintAlerts(ctx: CanvasRenderingContext2D, lines: readonly PriceLine[], alerts: readonly AlertDef[], scene: AlertScene): AlertHit[] {
  const { so, w } = scene;
  const hits: AlertHit[] = [];
  ctx.font = `${Number(so.alFont)}px monospace`;
  ctx.textBaseline = "middle";
  for (const { alert, price, y, up, colour } of lines) {
    ctx.save();
    ctx.globalAlpha = alert.enabled ? 1 : disabledAlpha;
    ctx.strokeStyle = colour;
    ctx.lineWidth = Number(so.alWidth);
    ctx.setLineDash(dashOf(so.alStyle));
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(w, y);
    ctx.stroke();
    ctx.setLineDash([]);
    hits.push({ id: alert.id, kind: "line", x: 0, y, w, h: 0 });
    if (so.alLabels) {
      const text = `${up ? "▲" : "▼"} Alert ${up ? "above" : "below"} ${scene.price(price)}` +
        (alert.note ? ` · ${alert.note}` : "") + (alert.enabled ? "" : " · fired");
      const boxW = ctx.measureText(text).width + labelPad;
      const top = y - labelH / 2;
      ctx.globalAlpha = boxAlpha * (alert.enabled ? 1 : disabledAlpha);
      ctx.fillStyle = scene.color("bg");
      ctx.fillRect(labelX, top, boxW, labelH);
      ctx.globalAlpha = alert.enabled ? 1 : disabledAlpha;
      ctx.lineWidth = 1;
      ctx.strokeRect(labelX + 0.5, top + 0.5, boxW - 1, labelH - 1);
      ctx.fillStyle = colour;
      ctx.textAlign = "left";
      ctx.fillText(text, labelX + 6, y);
      ctx.textAlign = "center";
      ctx.fillText("×", labelX + boxW - crossFromEnd, y);
      hits.push({ id: alert.id, kind: "del", x: labelX + boxW - delW, y: top, w: delW, h: labelH });
    }
    ctx.restore();
  }
  if (so.alOthers) paintChips(ctx, alerts, baseColour(scene), scene);
  return hits;
}

function paintChips(ctx: CanvasRenderingContext2D, alerts: readonly AlertDef[], colour: string, scene: AlertScene): void {
  const chips = alerts.filter((alert) => alert.enabled && !isPriceKind(alert.kind)).slice(0, chipCount);
  ctx.save();
  ctx.textAlign = "left";
  chips.forEach((alert, i) => {
    const text = `Alert · ${conditionText(alert) || alert.kind}`;
    const boxW = ctx.measureText(text).width + chipPad;
    const x = scene.w - labelX - boxW;
    const top = labelX + chipGap * i;
    ctx.globalAlpha = boxAlpha;
    ctx.fillStyle = scene.color("bg");
    ctx.fillRect(x, top, boxW, labelH);
    ctx.globalAlpha = 1;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1;
    ctx.strokeRect(x + 0.5, top + 0.5, boxW - 1, labelH - 1);
    ctx.fillStyle = colour;
    ctx.fillText(text, x + chipPad / 2, top + labelH / 2);
  });
  ctx.restore();
}

// The delete crosses first, grown for a finger, then the lines within the tolerance.
export function alertAt(hits: readonly AlertHit[], x: number, y: number, tolerance: number, plot: { w: number; h: number }): AlertHit | null {
  if (x < 0 || y < 0 || x > plot.w || y > plot.h) return null;
  const grow = tolerance - mouseTolerance;
  const del = hits.find((hit) => hit.kind === "del" &&
    x >= hit.x - grow && x <= hit.x + hit.w + grow && y >= hit.y - grow && y <= hit.y + hit.h + grow);
  return del ?? hits.find((hit) => hit.kind === "line" && Math.abs(y - hit.y) <= tolerance) ?? null;
}

// A line dropped at a new price is re-armed on the side of the last price it now lies; null at its old price.
export function movedAlert(alert: AlertDef, price: number, lastPrice: number): AlertDef | null {
  if (price === Number(alert.params.price)) return null;
  return { ...alert, kind: price > lastPrice ? "price_above" : "price_below", enabled: true, params: { ...alert.params, price } };
}
