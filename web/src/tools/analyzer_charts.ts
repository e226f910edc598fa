// The small SVG charts of a move: price bars, spot and perp CVD, their time axis and the footprint signal
// strip. Coordinates are computed from numbers only, and a point that is not a finite number is left out.
import { elem, svgElem } from "../shell/elem";
import { fmtTime } from "./formats";
import { isPreMove, preMoveLetters, signalHead } from "./analyzer_texts";
import { list, num, rec, recs, str, type Rec } from "./analyzer_records";

export const chartWidth = 800;
export const chartHeight = 170;
const margin = 10;
const minuteMs = 60_000;
const barMs = 300_000;
const axisStepMs = 600_000;
// a run's window is a few hours; a longer span from a broken record would only crowd the axis
const maxAxisLabels = 48;

export type TimeX = (t: number) => number;

export const timeAxis = (t0: number, t1: number): TimeX => (t) => ((t - t0) / Math.max(1, t1 - t0)) * chartWidth;

export function valueScale(values: readonly number[]): (v: number) => number {
  let [min, max] = [Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY];
  for (const value of values) {
    if (!Number.isFinite(value)) continue;
    min = Math.min(min, value);
    max = Math.max(max, value);
  }
  if (min > max) [min, max] = [0, 1];
  const range = max === min ? 1 : max - min;
  return (v) => chartHeight - margin - ((v - min) / range) * (chartHeight - 2 * margin);
}

// The move's span in chart units, never narrower than 2.
export function shadeSpan(x: TimeX, start: number, end: number): { x: number; width: number } {
  const left = x(start);
  return { x: left, width: Math.max(2, x(end + minuteMs) - left) };
}

// The times of the axis labels: every 10 minutes from the first multiple at or after t0 up to t1.
export function axisTimes(t0: number, t1: number): number[] {
  const times: number[] = [];
  if (!Number.isFinite(t0) || !Number.isFinite(t1)) return times;
  for (let t = Math.ceil(t0 / axisStepMs) * axisStepMs; t <= t1 && times.length < maxAxisLabels; t += axisStepMs) times.push(t);
  return times;
}

const round = (value: number) => Math.round(value * 100) / 100;
const finitePoints = (points: Array<[number, number]>) => points.filter(([a, b]) => Number.isFinite(a) && Number.isFinite(b));
const polyline = (points: Array<[number, number]>, style: string, width: number) =>
  svgElem("polyline", {
    points: finitePoints(points).map(([a, b]) => `${round(a)},${round(b)}`).join(" "),
    fill: "none", style, "stroke-width": width, "vector-effect": "non-scaling-stroke",
  });

function frame(x: TimeX, move: Rec, ...parts: SVGElement[]): SVGElement {
  const [start, end] = [num(move.start), num(move.end)];
  const children: SVGElement[] = [];
  if (start !== undefined && end !== undefined) {
    const span = shadeSpan(x, start, end);
    if (Number.isFinite(span.x) && Number.isFinite(span.width)) {
      const colour = move.dir === "down" ? "var(--down)" : "var(--up)";
      children.push(svgElem("rect", { x: round(span.x), y: 0, width: round(span.width), height: chartHeight, style: `fill:${colour};fill-opacity:.14`, class: "az-shade" }));
    }
  }
  return svgElem("svg", { class: "az-chart", viewBox: `0 0 ${chartWidth} ${chartHeight}`, preserveAspectRatio: "none" }, ...children, ...parts);
}

function axis(t0: number, t1: number, x: TimeX): HTMLElement {
  return elem(
    "div",
    { class: "az-axis" },
    ...axisTimes(t0, t1).map((t) => elem("span", { style: { left: `${(x(t) / chartWidth) * 100}%` }, text: fmtTime(t) })),
  );
}

export function priceChart(move: Rec): HTMLElement {
  const [t0, t1] = [num(move.t0) ?? 0, num(move.t1) ?? 0];
  const x = timeAxis(t0, t1);
  const bars = recs(move.price).map((bar) => ({ t: num(bar.t) ?? Number.NaN, o: num(bar.o) ?? Number.NaN, h: num(bar.h) ?? Number.NaN, l: num(bar.l) ?? Number.NaN, c: num(bar.c) ?? Number.NaN }));
  const y = valueScale(bars.flatMap((bar) => [bar.h, bar.l]));
  const wicks = bars.flatMap((bar) => {
    const [at, top, bottom] = [round(x(bar.t + barMs / 2)), round(y(bar.h)), round(y(bar.l))];
    if (![at, top, bottom, bar.o, bar.c].every(Number.isFinite)) return [];
    const colour = bar.c >= bar.o ? "var(--up)" : "var(--down)";
    return [svgElem("line", { x1: at, x2: at, y1: top, y2: bottom, style: `stroke:${colour};stroke-opacity:.55`, "stroke-width": 3, "vector-effect": "non-scaling-stroke" })];
  });
  const path = polyline(bars.flatMap((bar): Array<[number, number]> => [[x(bar.t), y(bar.o)], [x(bar.t + barMs), y(bar.c)]]), "stroke:var(--text)", 1.4);
  return elem("div", { class: "az-chart-box" }, frame(x, move, ...wicks, path), signalStrip(move, x), axis(t0, t1, x));
}

function signalStrip(move: Rec, x: TimeX): HTMLElement {
  const signals = recs(rec(move.footprint).signals).filter((s) => isPreMove(str(s.kind)) && num(s.t) !== undefined);
  return elem(
    "div",
    { class: "az-strip" },
    ...signals.map((signal) => {
      const left = (x(num(signal.t)! + minuteMs / 2) / chartWidth) * 100;
      if (!Number.isFinite(left)) return null;
      return elem("span", { class: signal.side === "bull" ? "az-sig up" : "az-sig down", style: { left: `${left}%` }, title: signalHead(signal), text: preMoveLetters[str(signal.kind)] });
    }),
  );
}

function series(values: unknown[], start: number, x: TimeX, style: string): SVGElement {
  const points = values.map((value) => num(value) ?? Number.NaN);
  const y = valueScale(points);
  return polyline(points.map((value, i): [number, number] => [x(start + i * minuteMs + minuteMs / 2), y(value)]), style, 1.4);
}

export function cvdChart(move: Rec): HTMLElement {
  const cvd = rec(move.cvd);
  const [perp, spot] = [list(cvd.perp), list(cvd.spot)];
  if (perp.length === 0 && spot.length === 0) return elem("div", { class: "dim", text: "No data." });
  const [t0, t1] = [num(move.t0) ?? 0, num(move.t1) ?? 0];
  const x = timeAxis(t0, t1);
  const start = num(cvd.t0) ?? t0;
  const lines = [series(perp, start, x, "stroke:var(--accent)"), ...(spot.length ? [series(spot, start, x, "stroke:#f0b90b")] : [])];
  const legend = elem(
    "div",
    { class: "az-legend dim" },
    elem("span", { class: "az-key perp", text: "perp" }),
    spot.length ? elem("span", { class: "az-key spot", text: `spot (${str(cvd.spot_symbol)})` }) : null,
    elem("span", { text: "each on its own scale" }),
  );
  return elem("div", { class: "az-chart-box" }, frame(x, move, ...lines), axis(t0, t1, x), legend);
}
