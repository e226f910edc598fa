// Drawing the footprint of the visible bars: cells with bid and ask, imbalances, the point of
// control, the delta/volume strip, and plain candles for bars without cells.
import { fmtVol } from "../shell/format";
import type { ChartCandle } from "./candles";
import { fmtCell } from "./cell_text";
import type { FootprintBar, FootprintCell } from "./footprint_bar";
import { columnLayout, type ColumnLayout } from "./footprint_layout";
import { imbalances, type Imbalance } from "./imbalance";

export interface FootprintColors {
  up: string;
  down: string;
  deltaPos: string;
  deltaNeg: string;
  poc: string;
  dim: string;
  text: string;
  mono: string;
  ui: string;
}

export interface FootprintSettings {
  fpNumbers: string;
  fpUnit: string;
  fpImbalance: number;
  fpImbalanceMin: number;
  fpFont: number;
}

export interface FootprintScene {
  candles: readonly ChartCandle[];
  visible: [number, number];
  bars: ReadonlyMap<number, FootprintBar>;
  barSpacing: number;
  xOfBar: (index: number) => number | null;
  priceToY: (price: number) => number | null;
  plot: { w: number; h: number };
  tickSize: number;
  group: number;
  colors: FootprintColors;
  settings: FootprintSettings;
}

const signed = (value: number) => (value < 0 ? `-${fmtCell(-value)}` : fmtCell(value));

function maxCellTotal(scene: FootprintScene): number {
  let max = 0;
  const [first, last] = scene.visible;
  for (let i = first; i <= last && i < scene.candles.length; i++) {
    const bar = scene.bars.get(scene.candles[i].time * 1000);
    if (!bar) continue;
    for (const [, bid, ask] of bar.cells) max = Math.max(max, bid + ask);
  }
  return max || 1;
}

function rowHeight(scene: FootprintScene): number {
  const last = scene.candles[scene.candles.length - 1]?.close;
  if (last === undefined) return 0;
  const a = scene.priceToY(last);
  const b = scene.priceToY(last + scene.group * scene.tickSize);
  return a === null || b === null ? 0 : Math.abs(a - b);
}

interface RowBox {
  top: number;
  bottom: number;
}

// What one frame shares across bars: rows of the same index sit at the same height in every bar, and
// the canvas parses a font text on every assignment, so both are set once.
class Painter {
  private rows = new Map<number, RowBox | null>();
  private font = "";

  constructor(
    readonly ctx: CanvasRenderingContext2D,
    readonly scene: FootprintScene,
    readonly layout: ColumnLayout,
    readonly maxTotal: number,
  ) {}

  rowBox(row: number): RowBox | null {
    let box = this.rows.get(row);
    if (box === undefined) {
      box = rowBox(this.scene, row);
      this.rows.set(row, box);
    }
    return box;
  }

  setFont(font: string): void {
    if (font === this.font) return;
    this.font = font;
    this.ctx.font = font;
  }
}

// Returns the number of bars drawn with cells.
export function drawFootprint(ctx: CanvasRenderingContext2D, scene: FootprintScene): number {
  const maxTotal = maxCellTotal(scene);
  const layout = columnLayout(scene.barSpacing, scene.settings.fpFont, rowHeight(scene), scene.settings.fpNumbers);
  const painter = new Painter(ctx, scene, layout, maxTotal);
  let withCells = 0;
  const [first, last] = scene.visible;
  for (let i = first; i <= last && i < scene.candles.length; i++) {
    const x = scene.xOfBar(i);
    if (x === null) continue;
    const candle = scene.candles[i];
    const bar = scene.bars.get(candle.time * 1000);
    if (!bar || bar.cells.length === 0) {
      plainCandle(painter, candle, x);
      continue;
    }
    withCells++;
    drawBar(painter, candle, bar, x);
  }
  ctx.globalAlpha = 1;
  return withCells;
}

function candleColor(painter: Painter, candle: ChartCandle): string {
  return candle.close >= candle.open ? painter.scene.colors.up : painter.scene.colors.down;
}

function candleShape(painter: Painter, candle: ChartCandle, wickX: number, wickW: number, bodyX: number, bodyW: number, minBody: number) {
  const { ctx, scene } = painter;
  const yHigh = scene.priceToY(candle.high);
  const yLow = scene.priceToY(candle.low);
  const yOpen = scene.priceToY(candle.open);
  const yClose = scene.priceToY(candle.close);
  if (yHigh === null || yLow === null || yOpen === null || yClose === null) return;
  ctx.globalAlpha = 1;
  ctx.fillStyle = candleColor(painter, candle);
  ctx.fillRect(wickX - wickW / 2, Math.min(yHigh, yLow), wickW, Math.abs(yLow - yHigh));
  const top = Math.min(yOpen, yClose);
  ctx.fillRect(bodyX, top, bodyW, Math.max(minBody, Math.abs(yClose - yOpen)));
}

function plainCandle(painter: Painter, candle: ChartCandle, x: number) {
  const bodyW = Math.max(2, Math.min(0.5 * painter.layout.u, 18));
  candleShape(painter, candle, x, 1, x - bodyW / 2, bodyW, 1);
}

function rowBox(scene: FootprintScene, row: number): RowBox | null {
  const g = scene.group;
  const low = (row * g - 0.5) * scene.tickSize;
  const yLow = scene.priceToY(low);
  const yHigh = scene.priceToY(low + g * scene.tickSize);
  if (yLow === null || yHigh === null) return null;
  return { top: Math.min(yLow, yHigh), bottom: Math.max(yLow, yHigh) };
}

function drawBar(painter: Painter, candle: ChartCandle, bar: FootprintBar, x: number) {
  const { ctx, scene, layout } = painter;
  const left = x - layout.u / 2;
  if (!layout.bidAsk && layout.thinCandle) candleShape(painter, candle, left + 2.5, 1, left + 1, 3, 1);
  const marks = imbalances(bar.cells, { ratio: scene.settings.fpImbalance, min: scene.settings.fpImbalanceMin });
  bar.cells.forEach((cell, index) => {
    const box = painter.rowBox(cell[0]);
    if (!box || box.bottom < 0 || box.top > scene.plot.h) return;
    if (layout.bidAsk) bidAskCell(painter, cell, marks[index], box, left, x, cell[0] === bar.poc);
    else plainCell(painter, cell, marks[index], box, left, cell[0] === bar.poc);
  });
  if (layout.bidAsk) candleShape(painter, candle, x, 1.2, x - layout.bodyW / 2, layout.bodyW, 1.5);
  if (layout.strip > 0) deltaStrip(painter, bar, left, x);
  ctx.globalAlpha = 1;
}

function pocOutline(ctx: CanvasRenderingContext2D, color: string, x: number, box: RowBox, w: number) {
  ctx.globalAlpha = 1;
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.2;
  ctx.strokeRect(x, box.top, w, box.bottom - box.top);
}

function bidAskCell(painter: Painter, [row, bid, ask]: FootprintCell, mark: Imbalance, box: RowBox, left: number, x: number, poc: boolean) {
  const { ctx, scene, layout, maxTotal } = painter;
  const { colors } = scene;
  const right = left + layout.u - 1;
  const centreL = x - layout.centreW / 2;
  const centreR = x + layout.centreW / 2;
  const top = box.top + layout.rowGap / 2;
  const height = Math.max(0.5, box.bottom - box.top - layout.rowGap);
  ctx.fillStyle = colors.deltaNeg;
  ctx.globalAlpha = 0.12 + 0.6 * Math.min(1, bid / maxTotal);
  ctx.fillRect(left + 1, top, centreL - left - 1, height);
  ctx.fillStyle = colors.deltaPos;
  ctx.globalAlpha = 0.12 + 0.6 * Math.min(1, ask / maxTotal);
  ctx.fillRect(centreR, top, right - centreR, height);
  if (poc) pocOutline(ctx, colors.poc, left + 1, box, layout.u - 2);
  ctx.globalAlpha = 1;
  if (mark.sell) {
    ctx.fillStyle = colors.deltaNeg;
    ctx.fillRect(left + 1, top, 2, height);
  }
  if (mark.buy) {
    ctx.fillStyle = colors.deltaPos;
    ctx.fillRect(right - 2, top, 2, height);
  }
  const unit = scene.settings.fpUnit === "usd" ? row * scene.group * scene.tickSize : 1;
  const middle = (box.top + box.bottom) / 2;
  ctx.fillStyle = colors.text;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  painter.setFont(`${mark.sell ? "bold " : ""}${layout.font}px ${colors.ui}`);
  ctx.fillText(fmtCell(bid * unit), (left + 1 + centreL) / 2, middle);
  painter.setFont(`${mark.buy ? "bold " : ""}${layout.font}px ${colors.ui}`);
  ctx.fillText(fmtCell(ask * unit), (centreR + right) / 2, middle);
}

function plainCell(painter: Painter, [, bid, ask]: FootprintCell, mark: Imbalance, box: RowBox, left: number, poc: boolean) {
  const { ctx, scene, layout, maxTotal } = painter;
  const { colors, settings } = scene;
  const cellX = left + layout.cellOffset;
  const top = box.top + layout.rowGap / 2;
  const height = Math.max(0.5, box.bottom - box.top - layout.rowGap);
  ctx.fillStyle = ask - bid >= 0 ? colors.up : colors.down;
  ctx.globalAlpha = 0.08 + 0.45 * Math.min(1, (bid + ask) / maxTotal);
  ctx.fillRect(cellX, top, layout.cellW, height);
  if (poc) pocOutline(ctx, colors.poc, cellX, box, layout.cellW);
  ctx.globalAlpha = 1;
  if (!layout.fits) {
    if (mark.buy) {
      ctx.fillStyle = colors.up;
      ctx.fillRect(cellX + layout.cellW - 2, top, 2, height);
    }
    if (mark.sell) {
      ctx.fillStyle = colors.down;
      ctx.fillRect(cellX, top, 2, height);
    }
    return;
  }
  const middleY = (box.top + box.bottom) / 2;
  const middleX = cellX + layout.cellW / 2;
  const text = (value: string, at: number, align: CanvasTextAlign, strong: boolean, color: string) => {
    painter.setFont(`${strong ? "bold " : ""}${layout.font}px ${colors.mono}`);
    ctx.fillStyle = strong ? color : colors.text;
    ctx.textAlign = align;
    ctx.fillText(value, at, middleY);
  };
  ctx.textBaseline = "middle";
  const single = settings.fpNumbers === "delta" || settings.fpNumbers === "volume" || layout.narrow;
  if (single) {
    const value = settings.fpNumbers === "volume" ? fmtCell(bid + ask) : signed(ask - bid);
    text(value, middleX, "center", mark.buy, colors.up);
    return;
  }
  text(fmtCell(bid), middleX - 2, "right", mark.sell, colors.down);
  text(fmtCell(ask), middleX + 2, "left", mark.buy, colors.up);
}

function deltaStrip(painter: Painter, bar: FootprintBar, left: number, x: number) {
  const { ctx, scene, layout } = painter;
  const { colors } = scene;
  const top = scene.plot.h - layout.strip;
  const color = bar.delta >= 0 ? colors.up : colors.down;
  ctx.fillStyle = color;
  ctx.globalAlpha = 0.25;
  ctx.fillRect(left, top, layout.u, layout.strip);
  ctx.globalAlpha = 1;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  painter.setFont(`10px ${colors.mono}`);
  ctx.fillText(`Δ ${fmtVol(bar.delta)}`, x, top + 8);
  ctx.fillStyle = colors.dim;
  ctx.fillText(`V ${fmtVol(bar.vol)}`, x, top + 19);
}
