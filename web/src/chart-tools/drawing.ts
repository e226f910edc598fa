// A drawing as the tab stores it, the tools that make one, the defaults a new one starts from, and the check
// that tells a stored record fit to draw. The list order is the z-order, the last on top.
import { newId } from "../shell/timing";

export interface Pt {
  t: number;
  p: number;
}

export interface FibLevel {
  v: number;
  color: string;
  on: boolean;
}

export interface FibCfg {
  levels: FibLevel[];
  fills: boolean;
  labels: boolean;
  extend: boolean;
}

export interface FrvpCfg {
  vaPct: number;
  width: number;
  widthPct: number;
  rows: number;
  placement: "left" | "right";
  split: boolean;
}

export interface Drawing {
  id: string;
  type: string;
  pts: Pt[];
  color: string;
  width: number;
  // 0 solid, 1 dashed, 2 dotted
  style: number;
  opacity: number;
  label: string;
  locked: boolean;
  hidden: boolean;
  fill: boolean;
  extL?: boolean;
  extR?: boolean;
  fontSize?: number;
  reversed?: boolean;
  fib?: FibCfg;
  frvp?: FrvpCfg;
}

// points: anchor points of a finished drawing (0 for the brush: any number above two)
export const tools: Record<string, { points: number; snaps: boolean }> = {
  hline: { points: 1, snaps: true },
  hray: { points: 1, snaps: true },
  vline: { points: 1, snaps: true },
  text: { points: 1, snaps: true },
  trend: { points: 2, snaps: true },
  ray: { points: 2, snaps: true },
  extended: { points: 2, snaps: true },
  rect: { points: 2, snaps: true },
  fibret: { points: 2, snaps: true },
  fibext: { points: 3, snaps: true },
  frvp: { points: 2, snaps: true },
  tpo: { points: 2, snaps: true },
  brush: { points: 0, snaps: false },
  measure: { points: 2, snaps: true },
};

export const isFib = (type: string) => type === "fibret" || type === "fibext";
export const extendable = (type: string) => type === "trend" || type === "ray" || type === "extended";

const retracementLevels = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.272, 1.618];
const extensionLevels = [0, 0.618, 1, 1.272, 1.618, 2, 2.618];
const levelColors = ["#787b86", "#f23645", "#ff9800", "#4caf50", "#089981", "#00bcd4", "#787b86", "#2962ff", "#9c27b0", "#e91e63"];

export const dashOf = (style: number): number[] => (style === 1 ? [8, 5] : style === 2 ? [2, 4] : []);

export function newDrawing(type: string, pt: Pt): Drawing {
  const fib = isFib(type);
  const drawing: Drawing = {
    id: newId("d"),
    type,
    pts: [{ ...pt }],
    color: fib ? "#787b86" : type === "tpo" ? "#b57bff" : "#4c8dff",
    width: 1.5,
    style: 0,
    opacity: type === "rect" ? 0.15 : fib ? 0.12 : 1,
    label: "",
    locked: false,
    hidden: false,
    fill: type === "rect",
  };
  if (fib) {
    const levels = type === "fibret" ? retracementLevels : extensionLevels;
    drawing.fib = { levels: levels.map((v, i) => ({ v, color: levelColors[i % levelColors.length], on: true })), fills: true, labels: true, extend: false };
  }
  if (type === "frvp") drawing.frvp = { vaPct: 70, width: 400, widthPct: 0.35, rows: 40, placement: "left", split: true };
  return drawing;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const optional = (v: unknown, test: (v: unknown) => boolean) => v === undefined || test(v);
const isBool = (v: unknown) => typeof v === "boolean";

function fibFit(v: unknown): boolean {
  return isObj(v) && Array.isArray(v.levels) &&
    v.levels.every((l) => isObj(l) && finite(l.v) && typeof l.color === "string" && isBool(l.on)) &&
    isBool(v.fills) && isBool(v.labels) && isBool(v.extend);
}

const frvpFit = (v: unknown) => isObj(v) && ["vaPct", "width", "widthPct", "rows"].every((k) => optional(v[k], finite));

// A stored record of a known type with enough finite points and fields of their types; anything else is
// left in the document untouched and neither drawn nor hit.
export function fitToDraw(raw: unknown): raw is Drawing {
  if (!isObj(raw) || typeof raw.type !== "string" || raw.type === "measure" || !(raw.type in tools)) return false;
  const need = tools[raw.type].points || 2;
  if (!Array.isArray(raw.pts) || raw.pts.length < need || !raw.pts.every((pt) => isObj(pt) && finite(pt.t) && finite(pt.p))) return false;
  if (typeof raw.id !== "string" || typeof raw.color !== "string" || !finite(raw.width) || !finite(raw.style) || !finite(raw.opacity)) return false;
  if (!optional(raw.label, (v) => typeof v === "string")) return false;
  if (!["locked", "hidden", "fill", "extL", "extR", "reversed"].every((k) => optional(raw[k], isBool))) return false;
  if (!optional(raw.fontSize, finite)) return false;
  if (isFib(raw.type) ? !fibFit(raw.fib) : !optional(raw.fib, isObj)) return false;
  return optional(raw.frvp, frvpFit);
}

// The tab's list as it is stored; a value that is no list gives way to an empty one.
export function drawingsOf(tab: Record<string, unknown>): unknown[] {
  if (!Array.isArray(tab.drawings)) tab.drawings = [];
  return tab.drawings as unknown[];
}
