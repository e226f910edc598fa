// The live book at the right edge of the plot: the resting-liquidity profile, and the depth as a ladder of
// the nearest levels or as cumulative curves.
import { colorAlpha } from "../shell/color";
import { fmtVol } from "../shell/format";
import type { PlotScene } from "./book_heat";
import { fillRects } from "./rect_bins";
import type { BookState, LiveLevel } from "./book_state";
import type { StudyOptions } from "./study_options";

export interface BookColors {
  up: string;
  down: string;
  bg: string;
  text: string;
  mono: string;
}

export interface DepthScene extends PlotScene {
  colors: BookColors;
  price(value: number): string;
  // the profile shows beside the ladder, which then moves left of it
  profileShown: boolean;
}

const rowPx = 15;
const maxCurveGroups = 300;

export function drawProfile(ctx: CanvasRenderingContext2D, book: BookState, so: StudyOptions, scene: PlotScene): void {
  const size = book.bucketPrice;
  const live = book.live;
  if (!live || !(size > 0)) {
    scene.note("OB profile: connecting…");
    return;
  }
  const range = (book.mid * Number(so.obRange)) / 100;
  const near = (k: number) => Math.abs(k * size - book.mid) <= range;
  let scale = 0;
  for (const [k, s] of [...live.bids, ...live.asks]) if (near(k)) scale = Math.max(scale, s);
  if (scale > 0) {
    for (const [levels, color] of [[live.bids, so.profBid], [live.asks, so.profAsk]] as const) {
      const rects: number[] = [];
      for (const [k, s] of levels) {
        if (!near(k)) continue;
        const top = scene.y((k + 1) * size);
        const bottom = scene.y(k * size);
        if (top === null || bottom === null || bottom < 0 || top > scene.h) continue;
        const length = (s / scale) * Number(so.profWidth);
        rects.push(scene.w - length, top, length, Math.max(1, bottom - top - 0.5));
      }
      if (rects.length) fillRects(ctx, rects, colorAlpha(String(color), Number(so.profOpacity)));
    }
  }
  scene.note("OB profile = resting liquidity now (not traded volume; can be pulled/spoofed)");
}

// Levels summed into groups of `group` buckets; bids nearest (highest) first, asks nearest (lowest) first.
export function groupLevels(levels: readonly LiveLevel[], group: number, descending: boolean): LiveLevel[] {
  const sums = new Map<number, number>();
  for (const [k, s] of levels) {
    const g = Math.floor(k / group);
    sums.set(g, (sums.get(g) ?? 0) + s);
  }
  return [...sums.entries()].sort((a, b) => (descending ? b[0] - a[0] : a[0] - b[0]));
}

export function drawDepth(ctx: CanvasRenderingContext2D, book: BookState, so: StudyOptions, scene: DepthScene): void {
  const size = book.bucketPrice;
  const live = book.live;
  if (!live || !(size > 0)) {
    scene.note("OB depth: connecting…");
    return;
  }
  const group = Math.max(1, Math.round(Number(so.depthGroup)) || 1);
  const bids = groupLevels(live.bids, group, true);
  const asks = groupLevels(live.asks, group, false);
  if (so.depthMode === "curve") {
    drawCurves(ctx, book, so, scene, group, bids, asks);
    scene.note("OB depth · cumulative resting liquidity");
  } else {
    drawLadder(ctx, so, scene, group * size, bids, asks);
    scene.note("OB depth · resting size per level (base units)");
  }
}

function drawCurves(
  ctx: CanvasRenderingContext2D, book: BookState, so: StudyOptions, scene: DepthScene, group: number,
  bids: LiveLevel[], asks: LiveLevel[],
): void {
  const step = group * book.bucketPrice;
  const range = (book.mid * Number(so.obRange)) / 100;
  const count = Math.min(bids.length, asks.length, maxCurveGroups);
  const within = (list: LiveLevel[]) => list.slice(0, count).filter(([g]) => Math.abs(g * step - book.mid) <= range);
  const sides = [
    { list: within(bids), color: scene.colors.up, edge: (g: number) => (g + 1) * step },
    { list: within(asks), color: scene.colors.down, edge: (g: number) => g * step },
  ];
  const totals = sides.map(({ list }) => list.reduce((sum, [, s]) => sum + s, 0));
  const scale = Math.max(...totals) || 1;
  const right = scene.w;
  for (const { list, color, edge } of sides) {
    const points: Array<[number, number]> = [];
    let sum = 0;
    for (const [g, s] of list) {
      const y = scene.y(edge(g));
      if (y === null) continue;
      sum += s;
      points.push([right - (sum / scale) * Number(so.depthWidth), y]);
    }
    if (points.length === 0) continue;
    ctx.beginPath();
    ctx.moveTo(right, points[0][1]);
    for (const [x, y] of points) ctx.lineTo(x, y);
    ctx.lineTo(right, points[points.length - 1][1]);
    ctx.closePath();
    ctx.fillStyle = colorAlpha(color, 0.28);
    ctx.fill();
    ctx.strokeStyle = colorAlpha(color, 0.9);
    ctx.lineWidth = 1;
    ctx.stroke();
  }
}

function drawLadder(
  ctx: CanvasRenderingContext2D, so: StudyOptions, scene: DepthScene, step: number, bids: LiveLevel[], asks: LiveLevel[],
): void {
  const rows = Math.min(30, Math.max(3, Math.round(Number(so.depthLevels)) || 3));
  const width = Math.min(Number(so.depthWidth) + 30, scene.w);
  const right = scene.w - (scene.profileShown ? Number(so.profWidth) + 8 : 0);
  const left = right - width;
  const middle = scene.h / 2;
  const shownAsks = asks.slice(0, rows);
  const shownBids = bids.slice(0, rows);
  const largest = Math.max(0, ...shownAsks.map(([, s]) => s), ...shownBids.map(([, s]) => s)) || 1;
  ctx.fillStyle = colorAlpha(scene.colors.bg, 0.55);
  ctx.fillRect(left, middle - (rows + 1) * rowPx, width, (2 * rows + 2) * rowPx);
  ctx.font = `10px ${scene.colors.mono}`;
  ctx.textBaseline = "middle";
  const side = (list: LiveLevel[], color: string, up: boolean) => {
    list.forEach(([g, s], i) => {
      const top = up ? middle - (i + 1) * rowPx : middle + i * rowPx;
      const bar = (s / largest) * (width - 4);
      ctx.fillStyle = colorAlpha(color, 0.3);
      ctx.fillRect(right - bar, top + 1, bar, rowPx - 2);
      ctx.fillStyle = scene.colors.text;
      ctx.textAlign = "left";
      ctx.fillText(scene.price(g * step), left + 4, top + rowPx / 2);
      ctx.textAlign = "right";
      ctx.fillText(fmtVol(s), right - 4, top + rowPx / 2);
    });
  };
  side(shownAsks, scene.colors.down, true);
  side(shownBids, scene.colors.up, false);
}
