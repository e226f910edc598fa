// Where a drawing lies on screen and what the pointer hits: plain geometry in plot pixels over a projection
// of chart coordinates (time in ms, price), so it is tested without a chart.
import { fitToDraw, isFib, type Drawing, type Pt } from "./drawing";

export interface Projection {
  x(t: number): number | null;
  y(p: number): number | null;
  // the plot size
  w: number;
  h: number;
}

export interface XY {
  x: number;
  y: number;
}

export interface Hit {
  id: string;
  kind: "pt" | "body";
  // point index, -1 for the body
  i: number;
}

export const tolPx = 6;
const handlePx = 8;
const textHalfW = 40;
const textHalfH = 12;

// The screen points of a drawing, or null when one cannot be placed.
export function screenPts(pts: readonly Pt[], proj: Projection): XY[] | null {
  const out: XY[] = [];
  for (const pt of pts) {
    const x = proj.x(pt.t);
    const y = proj.y(pt.p);
    if (x === null || y === null) return null;
    out.push({ x, y });
  }
  return out;
}

export function segDist(p: XY, a: XY, b: XY): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  const k = len === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len));
  return Math.hypot(p.x - (a.x + k * dx), p.y - (a.y + k * dy));
}

// The segment a-b carried on past a (back) and past b (fwd) by 4 × the larger plot side.
export function extendSeg(a: XY, b: XY, back: boolean, fwd: boolean, proj: Pick<Projection, "w" | "h">): [XY, XY] {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy);
  if (len === 0) return [a, b];
  const far = (4 * Math.max(proj.w, proj.h)) / len;
  return [
    back ? { x: a.x - dx * far, y: a.y - dy * far } : a,
    fwd ? { x: b.x + dx * far, y: b.y + dy * far } : b,
  ];
}

// The two ends a line type is drawn and hit between.
export function lineEnds(d: Drawing, a: XY, b: XY, proj: Pick<Projection, "w" | "h">): [XY, XY] {
  if (d.type === "ray") return extendSeg(a, b, false, true, proj);
  if (d.type === "extended") return extendSeg(a, b, true, true, proj);
  return extendSeg(a, b, d.extL === true, d.extR === true, proj);
}

// Price of each enabled level: a retracement runs from the second point (0) to the first (1); an extension
// projects the first move from the third point (the second while there is no third).
export function fibLevels(d: Drawing): { v: number; color: string; price: number }[] {
  const [p0, p1] = [d.pts[0].p, d.pts[1].p];
  const base = (d.pts[2] ?? d.pts[1]).p;
  return (d.fib?.levels ?? []).filter((level) => level.on).map((level) => ({
    v: level.v,
    color: level.color,
    price: d.type === "fibret" ? p1 + (p0 - p1) * level.v : base + (p1 - p0) * level.v,
  }));
}

// Where the handles of a drawing are drawn and grabbed.
export function handlePts(d: Drawing, proj: Projection): (XY | null)[] {
  if (d.type === "hline") {
    const y = proj.y(d.pts[0].p);
    return [y === null ? null : { x: 40, y }];
  }
  if (d.type === "vline") {
    const x = proj.x(d.pts[0].t);
    return [x === null ? null : { x, y: 40 }];
  }
  const pts = screenPts(d.pts, proj) ?? [];
  if (d.type === "brush") return pts.map((pt, i) => (i === 0 || i === pts.length - 1 ? pt : null));
  return pts;
}

function hitBody(d: Drawing, p: XY, proj: Projection): boolean {
  if (d.type === "hline" || d.type === "hray") {
    const y = proj.y(d.pts[0].p);
    if (y === null || Math.abs(p.y - y) > tolPx) return false;
    if (d.type === "hline") return true;
    const x = proj.x(d.pts[0].t);
    return x !== null && p.x >= x - tolPx;
  }
  if (d.type === "vline") {
    const x = proj.x(d.pts[0].t);
    return x !== null && Math.abs(p.x - x) <= tolPx;
  }
  const pts = screenPts(d.pts, proj);
  if (!pts) return false;
  const [a, b] = pts;
  switch (d.type) {
    case "trend":
      return segDist(p, a, b) <= tolPx;
    case "ray":
    case "extended": {
      const [from, to] = lineEnds(d, a, b, proj);
      return segDist(p, from, to) <= tolPx;
    }
    case "rect": {
      const [x0, x1] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
      const [y0, y1] = [Math.min(a.y, b.y), Math.max(a.y, b.y)];
      if (d.fill) return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
      const near = p.x >= x0 - tolPx && p.x <= x1 + tolPx && p.y >= y0 - tolPx && p.y <= y1 + tolPx;
      return near && Math.min(Math.abs(p.x - x0), Math.abs(p.x - x1), Math.abs(p.y - y0), Math.abs(p.y - y1)) <= tolPx;
    }
    case "brush":
      return pts.some((pt, i) => i > 0 && segDist(p, pts[i - 1], pt) <= tolPx);
    case "text":
      return Math.abs(p.x - a.x) <= textHalfW && Math.abs(p.y - a.y) <= textHalfH;
    case "tpo":
    case "frvp":
      return p.x >= Math.min(a.x, b.x) && p.x <= Math.max(a.x, b.x);
    default:
      return isFib(d.type) && hitFib(d, pts, p, proj);
  }
}

function hitFib(d: Drawing, pts: XY[], p: XY, proj: Projection): boolean {
  const left = Math.min(...pts.map((pt) => pt.x)) - tolPx;
  const right = d.fib?.extend ? proj.w : Math.max(...pts.map((pt) => pt.x)) + tolPx;
  if (p.x < left || p.x > right) return false;
  return fibLevels(d).some((level) => {
    const y = proj.y(level.price);
    return y !== null && Math.abs(p.y - y) <= tolPx;
  });
}

// The drawing under (x, y), top of the list first; handles only on the selected, unlocked drawing.
export function hitTest(list: readonly unknown[], x: number, y: number, proj: Projection, selected: string | null): Hit | null {
  const p = { x, y };
  for (let at = list.length - 1; at >= 0; at--) {
    const d = list[at];
    if (!fitToDraw(d) || d.hidden) continue;
    if (d.id === selected && !d.locked) {
      const handles = handlePts(d, proj);
      const i = handles.findIndex((h) => h !== null && Math.hypot(h.x - x, h.y - y) <= handlePx);
      if (i >= 0) return { id: d.id, kind: "pt", i };
    }
    if (hitBody(d, p, proj)) return { id: d.id, kind: "body", i: -1 };
  }
  return null;
}
