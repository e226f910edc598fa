// Liquidation circles from the sampled liquidation stream, grouped per bar and side, with their legend text
// and the scrolling feed box.
import { colorAlpha } from "../shell/color";
import { elem } from "../shell/elem";
import { fmtNum, fmtVol } from "../shell/format";
import type { PlotScene } from "./book_heat";
import { ringedCircle } from "./canvas_shapes";
import type { StudyOptions } from "./study_options";

// [ts, side (1 liquidated long, 0 short), price, quantity, usd]
export type LiqRow = [number, number, number, number, number];

export interface LiqGroup {
  t: number;
  long: boolean;
  usd: number;
  price: number;
  count: number;
}

const outsidePx = 20;
const labelRadius = 12;
const feedRows = 14;

export const countedLiqs = (rows: readonly LiqRow[], so: StudyOptions) => rows.filter((row) => row[4] >= Number(so.liqMin));

export function liqLegend(counted: readonly LiqRow[]): string {
  let long = 0;
  let short = 0;
  for (const row of counted) {
    if (row[1] === 1) long += row[4];
    else short += row[4];
  }
  return `${counted.length} ev · long $${fmtVol(long)} · short $${fmtVol(short)} · sampled`;
}

export function liqGroups(counted: readonly LiqRow[], tfMs: number): LiqGroup[] {
  const groups = new Map<string, LiqGroup & { weighted: number }>();
  for (const [ts, side, px, , usd] of counted) {
    const t = Math.floor(ts / tfMs) * tfMs;
    const key = `${t}|${side}`;
    const group = groups.get(key) ?? { t, long: side === 1, usd: 0, price: 0, count: 0, weighted: 0 };
    group.usd += usd;
    group.weighted += px * usd;
    group.count++;
    group.price = group.weighted / group.usd;
    groups.set(key, group);
  }
  return [...groups.values()].sort((a, b) => b.usd - a.usd);
}

export const liqRadius = (usd: number, so: StudyOptions) =>
  Math.min(30, Math.max(3, (3 + Math.sqrt(usd / Number(so.liqMin)) * 2.2) * Number(so.liqScale)));

export interface LiqScene extends PlotScene {
  text: string;
  mono: string;
}

export function drawLiqs(ctx: CanvasRenderingContext2D, groups: readonly LiqGroup[], so: StudyOptions, scene: LiqScene): void {
  const labels: Array<{ x: number; y: number; usd: number }> = [];
  ctx.lineWidth = 1;
  for (const group of groups) {
    const x = scene.x(group.t);
    const y = scene.y(group.price);
    if (x === null || y === null) continue;
    if (x < -outsidePx || x > scene.w + outsidePx || y < -outsidePx || y > scene.h + outsidePx) continue;
    const r = liqRadius(group.usd, so);
    const color = String(group.long ? so.liqLong : so.liqShort);
    ringedCircle(ctx, x, y, r, colorAlpha(color, 0.4), colorAlpha(color, 0.95));
    if (r > labelRadius) labels.push({ x, y, usd: group.usd });
  }
  ctx.font = `10px ${scene.mono}`;
  ctx.fillStyle = scene.text;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  for (const label of labels) ctx.fillText(fmtVol(label.usd), label.x, label.y);
  scene.note(`Liquidations · sampled stream (≤1 event/symbol/s), recorded since app start · ≥ $${fmtNum(Number(so.liqMin), 0)} · grouped per bar`);
}

const two = (n: number) => String(n).padStart(2, "0");
const clock = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
};

// The feed box's rows: the newest counted liquidations first.
export function fillLiqFeed(box: HTMLElement, counted: readonly LiqRow[], so: StudyOptions, price: (v: number) => string): void {
  const rows = counted.slice(-feedRows).reverse().map(([ts, side, px, , usd]) =>
    elem("div", {
      class: "liqrow",
      style: { color: String(side === 1 ? so.liqLong : so.liqShort) },
      text: `${clock(ts)} ${side === 1 ? "LONG liq" : "SHORT liq"} ${price(px)} $${fmtNum(usd, 1)}`,
    }));
  box.replaceChildren(
    elem("div", { class: "liqhead", text: "Liquidations · sampled stream" }),
    ...(rows.length ? rows : [elem("div", { class: "liqnone", text: "none yet (recording since app start)" })]),
  );
}
