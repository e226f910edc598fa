// The trainer's small SVG charts: the R histogram and the equity curve of the statistics view, and the funding
// and open-interest minis under the replay chart. Pure builders: numbers in, elements out; a point that is not
// a finite number is left out. An element with a tip carries it in data-tip, and `attachTips` shows it.
import { svgElem } from "../shell/elem";

export interface Bin {
  lo: number;
  hi: number;
  count: number;
}

// replay-time label of a time in seconds (blind or real, as the page decides)
export type TimeLabel = (tSeconds: number) => string;

const round = (value: number) => Math.round(value * 100) / 100;
const signed = (value: number, digits: number) => `${value >= 0 ? "+" : ""}${value.toFixed(digits)}`;
export const fmtR = (value: number, digits = 2) => `${signed(value, digits)}R`;

function text(x: number, y: number, content: string, anchor: "start" | "middle" | "end", style = "fill:var(--dim)"): SVGElement {
  const node = svgElem("text", { x: round(x), y: round(y), "text-anchor": anchor, "font-size": 10, style });
  node.textContent = content;
  return node;
}

function hline(x1: number, x2: number, y: number, style: string, dashed = false): SVGElement {
  return svgElem("line", { x1: round(x1), x2: round(x2), y1: round(y), y2: round(y), style, ...(dashed ? { "stroke-dasharray": "4 3" } : {}) });
}

const coordinates = ["x", "y", "x1", "x2", "y1", "y2", "cx", "cy", "width", "height"];
// An element placed from a number that is not finite (a broken record) is left out rather than drawn at NaN.
const placed = (part: SVGElement) => coordinates.every((name) => !part.hasAttribute(name) || Number.isFinite(Number(part.getAttribute(name))));

function frame(width: number, height: number, label: string, ...parts: SVGElement[]): SVGElement {
  return svgElem("svg", { class: "bt-svg", viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": label }, ...parts.filter(placed));
}

// a line of width 2 in the accent colour with round joins
function curve(points: Array<[number, number]>): SVGElement {
  return svgElem("polyline", {
    points: points.filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y)).map(([x, y]) => `${round(x)},${round(y)}`).join(" "),
    fill: "none", style: "stroke:var(--accent)", "stroke-width": 2, "stroke-linejoin": "round",
  });
}

function tipped(node: SVGElement, tip: string): SVGElement {
  node.setAttribute("data-tip", tip);
  return node;
}

const histTop = 8;
const histBottom = 174;
const histLeft = 30;
const histRight = 454;
// the back end's bins are 0.5 R wide from -3 R, so the seventh slot starts at 0 R
const zeroBinIndex = 6;

export function binTip(bin: Bin): string {
  return `${fmtR(bin.lo, 1)} to ${fmtR(bin.hi, 1)}: ${bin.count} ${bin.count === 1 ? "trade" : "trades"}`;
}

export function histogramChart(bins: readonly Bin[]): SVGElement {
  const usable = bins.filter((bin) => [bin.lo, bin.hi, bin.count].every(Number.isFinite));
  const slot = (histRight - histLeft) / Math.max(1, usable.length);
  const top = Math.max(1, ...usable.map((bin) => bin.count));
  const y = (count: number) => histTop + (histBottom - histTop) * (1 - count / top);
  const parts: SVGElement[] = [];
  for (const share of [0, 0.5, 1]) {
    parts.push(hline(histLeft, histRight, y(top * share), "stroke:var(--line)"));
    parts.push(text(histLeft - 4, y(top * share) + 3, String(Math.round(top * share)), "end"));
  }
  usable.forEach((bin, i) => {
    const left = histLeft + i * slot;
    if (bin.count > 0) {
      const colour = bin.lo >= 0 ? "var(--up)" : "var(--down)";
      parts.push(svgElem("rect", {
        x: round(left + 1), y: round(y(bin.count)), width: round(Math.max(0, slot - 2)), height: round(histBottom - y(bin.count)),
        rx: 3, style: `fill:${colour}`, class: "bt-bar",
      }));
    }
    parts.push(tipped(svgElem("rect", { x: round(left), y: histTop, width: round(slot), height: histBottom - histTop, style: "fill:transparent" }), binTip(bin)));
    if (i % 2 === 0) parts.push(text(left + slot / 2, 190, bin.lo.toFixed(0), "middle"));
  });
  const zeroX = round(histLeft + zeroBinIndex * slot);
  parts.push(svgElem("line", { x1: zeroX, x2: zeroX, y1: histTop, y2: histBottom, style: "stroke:var(--dim)", "stroke-dasharray": "4 3", class: "bt-zero" }));
  parts.push(text(histRight, 190, "R", "end"));
  return frame(460, 200, "R-multiple distribution", ...parts);
}

const eqLeft = 34;
const eqRight = 452;
const eqTop = 8;
const eqHeight = 170;
const manyPoints = 40;

// The value range of the curve: it always holds 0 and is at least 1 R tall.
export function equityRange(values: readonly number[]): { low: number; high: number } {
  let low = Math.min(0, ...values);
  let high = Math.max(0, ...values);
  if (high - low < 1) {
    low -= 0.5;
    high += 0.5;
  }
  return { low, high };
}

export function equityChart(equity: readonly number[]): SVGElement {
  const points = [0, ...equity.filter(Number.isFinite)];
  const { low, high } = equityRange(points);
  const x = (i: number) => eqLeft + ((eqRight - eqLeft) * i) / Math.max(1, points.length - 1);
  const y = (v: number) => eqTop + eqHeight * (1 - (v - low) / (high - low));
  const parts: SVGElement[] = [];
  for (const value of [low, (low + high) / 2, high]) {
    parts.push(hline(eqLeft, eqRight, y(value), "stroke:var(--line)"));
    parts.push(text(eqLeft - 4, y(value) + 3, value.toFixed(1), "end"));
  }
  parts.push(hline(eqLeft, eqRight, y(0), "stroke:var(--dim)", true));
  parts.push(curve(points.map((v, i) => [x(i), y(v)])));
  const radius = points.length < manyPoints ? 3 : 1.5;
  points.forEach((v, i) => {
    if (i === 0) return;
    parts.push(tipped(svgElem("circle", {
      cx: round(x(i)), cy: round(y(v)), r: radius, style: "fill:var(--accent);stroke:var(--bg2)", "stroke-width": 2,
    }), `Trade ${i}: ${fmtR(v)} cumulative`));
  });
  parts.push(text(eqRight, 194, "trade #", "end"));
  return frame(460, 200, "Equity curve in R", ...parts);
}

const miniWidth = 360;
const miniHeight = 84;
const miniLeft = 38;
const miniPlot = 318;
const miniTop = 6;
const miniTall = 64;

const finitePairs = (points: ReadonlyArray<readonly [number, number]>) =>
  points.filter(([t, v]) => Number.isFinite(t) && Number.isFinite(v));

function emptyMini(label: string, message: string): SVGElement {
  return frame(miniWidth, miniHeight, label, text(8, 40, message, "start"));
}

export function miniFunding(series: ReadonlyArray<readonly [number, number]>, timeLabel: TimeLabel): SVGElement {
  const points = finitePairs(series);
  if (points.length === 0) return emptyMini("Funding history", "no funding history");
  const top = Math.max(0.01, ...points.map(([, v]) => Math.abs(v)));
  const y = (v: number) => miniTop + miniTall * (0.5 - v / (2 * top));
  const slot = miniPlot / points.length;
  const parts: SVGElement[] = [
    hline(miniLeft, miniLeft + miniPlot, y(0), "stroke:var(--line)"),
    text(35, miniTop + 8, `+${top.toFixed(3)}`, "end"),
    text(35, miniTop + miniTall, `-${top.toFixed(3)}`, "end"),
  ];
  points.forEach(([t, v], i) => {
    const height = Math.max(1, Math.abs(y(v) - y(0)));
    const up = v >= 0;
    parts.push(tipped(svgElem("rect", {
      x: round(miniLeft + i * slot + 0.5), y: round(up ? y(0) - height : y(0)), width: round(Math.max(1, slot - 1)), height: round(height),
      style: `fill:${up ? "var(--up)" : "var(--down)"}`, class: "bt-bar",
    }), `${timeLabel(t)}: ${v.toFixed(4)}%`));
  });
  return frame(miniWidth, miniHeight, "Funding history", ...parts);
}

export function fmtUsdShort(value: number): string {
  return Math.abs(value) >= 1e9 ? `${(value / 1e9).toFixed(2)}B` : `${(value / 1e6).toFixed(1)}M`;
}

export function miniOi(series: ReadonlyArray<readonly [number, number]>, timeLabel: TimeLabel): SVGElement {
  const points = finitePairs(series);
  if (points.length < 2) return emptyMini("Open interest", "no open-interest history (Binance keeps ~30 days)");
  const values = points.map(([, v]) => v);
  const [min, max] = [Math.min(...values), Math.max(...values)];
  const range = max === min ? 1 : max - min;
  const x = (i: number) => miniLeft + (miniPlot * i) / (points.length - 1);
  const y = (v: number) => miniTop + miniTall * (1 - (v - min) / range);
  const parts: SVGElement[] = [
    text(35, miniTop + 8, fmtUsdShort(max), "end"),
    text(35, miniTop + miniTall, fmtUsdShort(min), "end"),
    curve(points.map(([, v], i) => [x(i), y(v)])),
  ];
  points.forEach(([t, v], i) => {
    parts.push(tipped(svgElem("rect", { x: round(x(i) - 3), y: miniTop, width: 6, height: miniTall, style: "fill:transparent" }), `${timeLabel(t)}: $${fmtUsdShort(v)}`));
  });
  return frame(miniWidth, miniHeight, "Open interest", ...parts);
}

// Shows the data-tip of whatever the pointer is over inside root in the page's tooltip box, dx right of and
// dy below the pointer (a negative dy places it above); leaving the element hides it.
export function attachTips(root: HTMLElement | SVGElement, tipBox: HTMLElement, dx: number, dy: number): void {
  root.addEventListener("mousemove", (event) => {
    const mouse = event as MouseEvent;
    const target = (mouse.target as Element | null)?.closest?.("[data-tip]");
    if (!target || !root.contains(target)) {
      tipBox.hidden = true;
      return;
    }
    tipBox.textContent = target.getAttribute("data-tip");
    tipBox.style.left = `${mouse.clientX + dx}px`;
    tipBox.style.top = `${mouse.clientY + dy}px`;
    tipBox.hidden = false;
  });
  root.addEventListener("mouseleave", () => {
    tipBox.hidden = true;
  });
}
