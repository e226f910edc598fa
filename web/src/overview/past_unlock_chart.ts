// The chart of how the price moved in the 14 days around each recent unlock, and into the next one.
import { elem, svgElem } from "../shell/elem";
import { fmtCalendarDate, fmtSigned1 } from "./unlock_formats";
import { dayLabel, gridValues, pathBounds, pathLegend, type PathPoint } from "./unlock_coin_rules";

export interface PricePath {
  ts: number;
  pts: PathPoint[];
}

export const pathColours = ["#62d2f0", "#f5c451", "#c084fc", "#5ee39a"];
const gold = "#f0c05a";

const box = { width: 640, height: 220, left: 40, right: 630, top: 10, bottom: 196 };
const firstDay = -14;
const lastDay = 15;

const readPoints = (raw: unknown): PathPoint[] =>
  Array.isArray(raw) ? raw.filter((point) => Array.isArray(point) && point.length >= 2).map((point) => [Number(point[0]), Number(point[1])] as PathPoint).filter(([d, v]) => Number.isFinite(d) && Number.isFinite(v)) : [];

export function readPaths(raw: unknown): PricePath[] {
  return Array.isArray(raw) ? raw.map((path: Record<string, unknown>) => ({ ts: Number(path?.ts) || 0, pts: readPoints(path?.pts) })) : [];
}

const svgText = (attrs: Record<string, string | number>, text: string) => {
  const node = svgElem("text", attrs);
  node.textContent = text;
  return node;
};

interface Line {
  label: string;
  colour: string;
  now: boolean;
  pts: PathPoint[];
}

// `missing` is what shows when no line has a point.
export function pastUnlockChart(paths: PricePath[], nowPath: PricePath | null, missing: string): HTMLElement {
  const lines: Line[] = paths.map((path, index) => ({ label: fmtCalendarDate(path.ts), colour: pathColours[index % pathColours.length]!, now: false, pts: path.pts }));
  if (nowPath) lines.push({ label: `now → ${fmtCalendarDate(nowPath.ts)}`, colour: "var(--text)", now: true, pts: nowPath.pts });
  const values = lines.flatMap((line) => line.pts.map(([, value]) => value));
  if (values.length === 0) return elem("div", { class: "ow-empty", text: missing });

  const bounds = pathBounds(values);
  const x = (day: number) => box.left + ((day - firstDay) / (lastDay - firstDay)) * (box.right - box.left);
  const y = (value: number) => box.bottom - ((value - bounds.lower) / (bounds.upper - bounds.lower)) * (box.bottom - box.top);
  const svg = svgElem("svg", { viewBox: `0 0 ${box.width} ${box.height}`, class: "ul-chart", role: "img", "aria-label": "Price around past unlocks" });
  for (const value of gridValues(bounds)) {
    svg.append(
      svgElem("line", { x1: box.left, x2: box.right, y1: y(value), y2: y(value), stroke: "var(--line)", "stroke-width": value === 0 ? 1.4 : 0.6, opacity: value === 0 ? 1 : 0.7 }),
      svgText({ x: box.left - 4, y: y(value) + 3, "text-anchor": "end", class: "ul-axis" }, `${value > 0 ? "+" : ""}${value}%`),
    );
  }
  for (const day of [-14, -7, 0, 7, 14]) svg.append(svgText({ x: x(day), y: box.height - 6, "text-anchor": "middle", class: "ul-axis" }, dayLabel(day)));
  svg.append(svgElem("line", { x1: x(0), x2: x(0), y1: box.top, y2: box.bottom, stroke: gold, "stroke-dasharray": "3 3" }));
  for (const line of lines) {
    if (line.pts.length === 0) continue;
    const points = line.pts.map(([day, value]) => `${x(day).toFixed(1)},${y(value).toFixed(1)}`).join(" ");
    const attrs: Record<string, string | number> = { points, fill: "none", stroke: line.colour, "stroke-width": line.now ? 2.4 : 1.6, "stroke-linejoin": "round" };
    if (line.now) attrs["stroke-dasharray"] = "5 4";
    svg.append(svgElem("polyline", attrs));
  }
  const legend = elem(
    "div",
    { class: "ul-legend" },
    ...lines.map((line) => {
      const last = line.pts.at(-1);
      const text = line.now ? (last ? `so far ${fmtSigned1(last[1])}` : "") : pathLegend(line.pts);
      return elem("div", { class: "ul-legend-row" }, elem("i", { class: "ul-swatch", style: { background: line.colour } }), elem("b", { text: line.label }), elem("span", { class: "dim", text }));
    }),
  );
  return elem("div", { class: "ul-chart-box" }, svg, legend);
}
