// The order-book heatmap: resting size per price bucket over the last minutes, one column per kept snapshot,
// painted as at most 24 paths (bid and ask, twelve intensity bins each) however many cells there are.
import { colorAlpha } from "../shell/color";
import { fmtNum } from "../shell/format";
import type { BookState } from "./book_state";
import { RectBins } from "./rect_bins";
import type { StudyOptions } from "./study_options";

export interface PlotScene {
  w: number;
  h: number;
  now: number;
  x(t: number): number | null;
  y(price: number): number | null;
  note(text: string): void;
}

const bins = 12;
// bin b holds the intensities v with ⌊v^0.6 × 12⌋ = b: from (b / 12)^(1 / 0.6) on. A table by v in steps
// of 1/1024 gives the bin of each step's start; no two floors lie within one step, so one look past it settles v.
const binFloors = Array.from({ length: bins }, (_, b) => (b / bins) ** (1 / 0.6));
const binSteps = 1024;
const binTable = Uint8Array.from({ length: binSteps + 1 }, (_, q) => Math.min(bins - 1, Math.floor((q / binSteps) ** 0.6 * bins)));
const binOf = (v: number) => {
  const bin = binTable[Math.floor(v * binSteps)];
  return bin < bins - 1 && v >= binFloors[bin + 1] ? bin + 1 : bin;
};
const heatBins = new RectBins(2 * bins);
const minColumnGapPx = 2;
const scaleColumns = 40;

const stops: ReadonlyArray<readonly [number, number, number]> = [[11, 29, 77], [31, 119, 180], [240, 185, 11], [255, 255, 255]];

export function thermalRamp(g: number): [number, number, number] {
  const e = Math.min(0.999, Math.max(0, g)) * 3;
  const at = Math.floor(e);
  const part = e - at;
  const [a, b] = [stops[at], stops[at + 1]];
  return [0, 1, 2].map((c) => Math.round(a[c] + (b[c] - a[c]) * part)) as [number, number, number];
}

function binColor(so: StudyOptions, bid: boolean, bin: number): string {
  const g = (bin + 1) / bins;
  const opacity = Number(so.heatOpacity);
  if (so.heatRamp === "thermal") {
    const [r, gr, b] = thermalRamp(g);
    return `rgba(${r},${gr},${b},${(0.25 + 0.7 * g) * opacity})`;
  }
  return colorAlpha(String(bid ? so.heatBid : so.heatAsk), (0.1 + 0.9 * g) * opacity);
}

export function drawHeat(ctx: CanvasRenderingContext2D, book: BookState, so: StudyOptions, scene: PlotScene): void {
  const size = book.bucketPrice;
  if (book.snaps.length === 0 || !(size > 0)) {
    if (book.synced) scene.note("Order book heatmap: collecting…");
    else scene.note(`Order book heatmap: connecting to Binance perp depth…${book.bookNote ? ` ${book.bookNote}` : ""}`);
    return;
  }
  const from = scene.now - Number(so.heatWindow) * 60000;
  const columns: Array<{ x: number; l: BookState["snaps"][number]["l"] }> = [];
  for (const snap of book.snaps) {
    if (snap.t < from) continue;
    const x = scene.x(snap.t);
    if (x === null || x > scene.w + 6) continue;
    if (columns.length && x < columns[columns.length - 1].x + minColumnGapPx) continue;
    columns.push({ x, l: snap.l });
  }
  const every = Math.max(1, Math.floor(columns.length / scaleColumns));
  let count = 0;
  for (let c = 0; c < columns.length; c += every) count += columns[c].l.length;
  // a typed array sorts numerically without a comparator, several times faster
  const sample = new Float64Array(count);
  count = 0;
  for (let c = 0; c < columns.length; c += every) {
    for (const [k, bid, ask] of columns[c].l) sample[count++] = (bid + ask) * k * size;
  }
  sample.sort();
  const scale = sample[Math.floor(0.97 * sample.length)] || sample[sample.length - 1] || 1;
  heatBins.clear();
  // every column has the same buckets: their top and bottom once each
  const edges = new Map<number, [number | null, number | null]>();
  for (let c = 0; c < columns.length; c++) {
    const { x, l } = columns[c];
    const width = c + 1 < columns.length ? Math.max(1.5, columns[c + 1].x - x + 0.5) : 3;
    for (const [k, bid, ask] of l) {
      const s = bid > 0 ? bid : ask;
      const v = Math.min(1, (s * k * size) / scale);
      if (v < 0.04) continue;
      let edge = edges.get(k);
      if (!edge) edges.set(k, (edge = [scene.y((k + 1) * size), scene.y(k * size)]));
      const [top, bottom] = edge;
      if (top === null || bottom === null || bottom < 0 || top > scene.h) continue;
      heatBins.add((bid > 0 ? 0 : bins) + binOf(v), x, top, width, Math.max(1, bottom - top) + 0.5);
    }
  }
  heatBins.fill(ctx, (slot) => binColor(so, slot < bins, slot % bins));
  scene.note(`Order book heatmap · Binance perp · ${so.heatWindow}m window · bucket ${fmtNum(size, 2)} · resting orders can be pulled/spoofed`);
}
