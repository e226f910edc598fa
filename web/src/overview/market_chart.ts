// The last month of a coin's perpetual around its unlocks: price, funding and the two long/short ratios in four
// panels on one time axis, with the unlock days marked. Drawn at its container's width.
import { elem, svgElem } from "../shell/elem";
import { fmtPrice } from "./formats";
import { fmtDayMonth } from "./unlock_formats";
import { marketEnd, panelRange, weekMarks } from "./unlock_coin_rules";

type Point = [number, number];

export interface MarketData {
  from: number;
  now: number;
  next: number;
  unlocks: number[];
  price: Point[];
  funding: Point[];
  top: Point[];
  crowd: Point[];
}

const readSeries = (raw: unknown): Point[] =>
  Array.isArray(raw) ? raw.filter((point) => Array.isArray(point)).map((point) => [Number(point[0]), Number(point[1])] as Point) : [];

export function readMarket(raw: unknown): MarketData {
  const data = (raw ?? {}) as Record<string, unknown>;
  return {
    from: Number(data.from) || 0,
    now: Number(data.now) || 0,
    next: Number(data.next) || 0,
    unlocks: Array.isArray(data.unlocks) ? data.unlocks.map(Number).filter(Number.isFinite) : [],
    price: readSeries(data.price),
    funding: readSeries(data.funding),
    top: readSeries(data.top),
    crowd: readSeries(data.crowd),
  };
}

interface Panel {
  label: string;
  key: "price" | "funding" | "top" | "crowd";
  colour: string;
  reference?: number;
  text: (value: number) => string;
  bars?: boolean;
}

const ratioText = (value: number) => value.toFixed(2);
const panels: Panel[] = [
  { label: "Price", key: "price", colour: "#62d2f0", text: (value) => fmtPrice(value) },
  { label: "Funding (% per interval)", key: "funding", colour: "#5ee39a", reference: 0, bars: true, text: (value) => `${value >= 0 ? "+" : ""}${value.toFixed(4)}%` },
  { label: "Top traders long/short (positions)", key: "top", colour: "#f5c451", reference: 1, text: ratioText },
  { label: "Crowd long/short (accounts)", key: "crowd", colour: "#c084fc", reference: 1, text: ratioText },
];

const gold = "#f0c05a";
const layout = { height: 428, panelTop: 18, panel: 70, gap: 28, left: 8, rightRoom: 66, markGap: 14, dateY: 412, edge: 30, minWidth: 300 };
const redrawStepPx = 4;

const svgText = (attrs: Record<string, string | number>, text: string) => {
  const node = svgElem("text", attrs);
  node.textContent = text;
  return node;
};

function draw(data: MarketData, width: number): SVGElement {
  const end = marketEnd(data.now, data.next);
  const right = width - layout.rightRoom;
  const x = (ts: number) => layout.left + ((ts - data.from) / Math.max(1, end - data.from)) * (right - layout.left);
  const anchor = (px: number) => (px - layout.left < layout.edge ? "start" : right - px < layout.edge ? "end" : "middle");
  const svg = svgElem("svg", { width, height: layout.height, viewBox: `0 0 ${width} ${layout.height}`, class: "ul-market", role: "img", "aria-label": "Price, funding and long/short ratios" });
  const lastBottom = layout.panelTop + panels.length * layout.panel + (panels.length - 1) * layout.gap;

  panels.forEach((panel, index) => {
    const top = layout.panelTop + index * (layout.panel + layout.gap);
    const bottom = top + layout.panel;
    const points = data[panel.key].filter(([ts]) => ts >= data.from);
    const range = panelRange(points.map(([, value]) => value), panel.reference);
    const y = (value: number) => bottom - ((value - range.low) / (range.high - range.low)) * layout.panel;
    svg.append(
      svgText({ x: layout.left, y: top - 5, class: "ul-axis" }, panel.label),
      svgElem("rect", { x: layout.left, y: top, width: right - layout.left, height: layout.panel, fill: "none", stroke: "var(--line)" }),
      svgText({ x: right + 4, y: top + 9, class: "ul-axis" }, panel.text(range.shownHigh)),
      svgText({ x: right + 4, y: bottom - 2, class: "ul-axis" }, panel.text(range.shownLow)),
    );
    if (panel.reference !== undefined) {
      svg.append(svgElem("line", { x1: layout.left, x2: right, y1: y(panel.reference), y2: y(panel.reference), stroke: "var(--dim)", "stroke-dasharray": "2 3" }));
    }
    if (points.length === 0) {
      svg.append(svgText({ x: (layout.left + right) / 2, y: top + layout.panel / 2 + 4, "text-anchor": "middle", class: "ul-axis" }, "no data"));
      return;
    }
    const last = points.at(-1)![1];
    svg.append(svgText({ x: right, y: top - 5, "text-anchor": "end", class: "ul-last" }, panel.text(last)));
    if (panel.bars) {
      const barWidth = Math.max(1, ((right - layout.left) / Math.max(30, points.length)) * 0.7);
      for (const [ts, value] of points) {
        const height = Math.max(0.8, Math.abs(y(value) - y(0)));
        svg.append(svgElem("rect", { x: x(ts) - barWidth / 2, y: value >= 0 ? y(0) - height : y(0), width: barWidth, height, fill: value >= 0 ? "#5ee39a" : "#f0646e" }));
      }
    } else {
      const line = points.map(([ts, value]) => `${x(ts).toFixed(1)},${y(value).toFixed(1)}`).join(" ");
      svg.append(svgElem("polyline", { points: line, fill: "none", stroke: panel.colour, "stroke-width": 1.6 }));
    }
  });

  const mark = (ts: number, label: string, dim = false) => {
    const px = x(ts);
    svg.append(svgElem("line", { x1: px, x2: px, y1: layout.panelTop, y2: lastBottom, stroke: dim ? "var(--dim)" : gold, "stroke-dasharray": "4 3", opacity: dim ? 0.5 : 1 }));
    if (label) svg.append(svgText({ x: px, y: lastBottom + layout.markGap, "text-anchor": anchor(px), class: "ul-mark" }, label));
  };
  for (const ts of data.unlocks) if (ts >= data.from && ts <= end) mark(ts, "unlock");
  if (data.next > 0 && data.next >= data.from && data.next <= end) mark(data.next, "next unlock");
  if (end > data.now) mark(data.now, "", true);
  for (const ts of weekMarks(data.from, end)) svg.append(svgText({ x: x(ts), y: layout.dateY, "text-anchor": anchor(x(ts)), class: "ul-axis" }, fmtDayMonth(ts)));
  return svg;
}

// The chart and its fitting to a new width: redrawn only when the width moved by more than a few pixels.
export function marketChart(data: MarketData) {
  const el = elem("div", { class: "ul-market-box" });
  let drawnWidth = -Infinity;
  return {
    el,
    fit(width: number): boolean {
      const next = Math.max(layout.minWidth, Math.round(width));
      if (Math.abs(next - drawnWidth) <= redrawStepPx) return false;
      drawnWidth = next;
      el.replaceChildren(draw(data, next));
      return true;
    },
  };
}
