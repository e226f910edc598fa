// Drawing the footprint of the visible bars: cells with bid and ask, imbalances, the point of
// control, the delta/volume strip, and plain candles for bars without cells.
import { fmtVol } from "../shell/format";
import { RectBatch, TextBatch } from "./canvas_batch";
import type { ChartCandle } from "./candles";
import { fmtCell } from "./cell_text";
import { hasCells, type FootprintBar, type FootprintCell } from "./footprint_bar";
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

// A bar drawn with cells.
interface Column {
  candle: ChartCandle;
  bar: FootprintBar;
  x: number;
  left: number;
  marks: Imbalance[];
}

// What one frame shares across bars: rows of the same index sit at the same height in every bar, and
// fills and texts wait in batches until their layer is drawn.
class Painter {
  private rows = new Map<number, RowBox | null>();
  readonly fills = new RectBatch();
  readonly marks = new RectBatch();
  readonly texts = new TextBatch();
  // regular and bold
  readonly cellFonts: [string, string];
  readonly stripFont: string;

  constructor(
    readonly ctx: CanvasRenderingContext2D,
    readonly scene: FootprintScene,
    readonly layout: ColumnLayout,
    readonly maxTotal: number,
  ) {
    const family = layout.bidAsk ? scene.colors.ui : scene.colors.mono;
    this.cellFonts = [`${layout.font}px ${family}`, `bold ${layout.font}px ${family}`];
    this.stripFont = `10px ${scene.colors.mono}`;
  }

  rowBox(row: number): RowBox | null {
    let box = this.rows.get(row);
    if (box === undefined) {
      box = rowBox(this.scene, row);
      this.rows.set(row, box);
    }
    return box;
  }

  // The cells of a column whose rows reach into the plot.
  eachCell(column: Column, draw: (cell: FootprintCell, mark: Imbalance, box: RowBox) => void): void {
    const h = this.scene.plot.h;
    column.bar.cells.forEach((cell, index) => {
      const box = this.rowBox(cell[0]);
      if (box && box.bottom >= 0 && box.top <= h) draw(cell, column.marks[index], box);
    });
  }

  font(strong: boolean): string {
    return this.cellFonts[strong ? 1 : 0];
  }
}

// Returns the number of bars drawn with cells.
export function drawFootprint(ctx: CanvasRenderingContext2D, scene: FootprintScene): number {
  const layout = columnLayout(scene.barSpacing, scene.settings.fpFont, rowHeight(scene), scene.settings.fpNumbers);
  const painter = new Painter(ctx, scene, layout, maxCellTotal(scene));
  const rule = { ratio: scene.settings.fpImbalance, min: scene.settings.fpImbalanceMin };
  const columns: Column[] = [];
  const [first, last] = scene.visible;
  for (let i = first; i <= last && i < scene.candles.length; i++) {
    const x = scene.xOfBar(i);
    if (x === null) continue;
    const candle = scene.candles[i];
    // a bar without a trade stays empty, a gap on the time axis
    if (candle.gap) continue;
    const bar = scene.bars.get(candle.time * 1000);
    if (!bar || !hasCells(bar)) plainCandle(painter, candle, x);
    else columns.push({ candle, bar, x, left: x - layout.u / 2, marks: imbalances(bar.cells, rule) });
  }
  drawColumns(painter, columns);
  ctx.globalAlpha = 1;
  return columns.length;
}

// Columns never overlap, so each layer is drawn for all of them at once, in the order a column stacks
// its layers: the candle under the cells, cell fills, POC outlines, imbalance marks, the centre candle,
// cell numbers, then the strip and its numbers.
function drawColumns(painter: Painter, columns: readonly Column[]) {
  const { ctx, layout } = painter;
  const cells = layout.bidAsk ? bidAskCells : plainCells;
  if (!layout.bidAsk && layout.thinCandle) {
    for (const { candle, left } of columns) candleShape(painter, candle, left + 2.5, 1, left + 1, 3, 1);
  }
  for (const column of columns) painter.eachCell(column, (cell, _, box) => cells.fill(painter, column, cell, box));
  painter.fills.fill(ctx);
  for (const column of columns) {
    painter.eachCell(column, (cell, mark, box) => {
      if (cell[0] === column.bar.poc) pocOutline(painter, box, ...cells.outline(painter, column));
      cells.marks(painter, column, mark, box);
    });
  }
  painter.marks.fill(ctx);
  if (layout.bidAsk) {
    for (const { candle, x } of columns) candleShape(painter, candle, x, 1.2, x - layout.bodyW / 2, layout.bodyW, 1.5);
  }
  for (const column of columns) painter.eachCell(column, (cell, mark, box) => cells.texts(painter, column, cell, mark, box));
  painter.texts.fill(ctx);
  if (layout.strip > 0) {
    for (const column of columns) deltaStrip(painter, column);
    painter.fills.fill(ctx);
    painter.texts.fill(ctx);
  }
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

// The filled part of a row: the row less its gap.
function band(layout: ColumnLayout, box: RowBox): [top: number, height: number] {
  return [box.top + layout.rowGap / 2, Math.max(0.5, box.bottom - box.top - layout.rowGap)];
}

function pocOutline(painter: Painter, box: RowBox, x: number, w: number) {
  const { ctx, scene } = painter;
  ctx.globalAlpha = 1;
  ctx.strokeStyle = scene.colors.poc;
  ctx.lineWidth = 1.2;
  ctx.strokeRect(x, box.top, w, box.bottom - box.top);
}

// One layout's cells, layer by layer.
interface CellLayers {
  fill(painter: Painter, column: Column, cell: FootprintCell, box: RowBox): void;
  // x and width of the POC outline
  outline(painter: Painter, column: Column): [number, number];
  marks(painter: Painter, column: Column, mark: Imbalance, box: RowBox): void;
  texts(painter: Painter, column: Column, cell: FootprintCell, mark: Imbalance, box: RowBox): void;
}

// Bid and ask bars either side of the centre candle.
const bidAskCells: CellLayers = {
  fill({ scene, layout, maxTotal, fills }, { x, left }, [, bid, ask], box) {
    const { colors } = scene;
    const [top, height] = band(layout, box);
    const centreL = x - layout.centreW / 2;
    const centreR = x + layout.centreW / 2;
    fills.add(colors.deltaNeg, 0.12 + 0.6 * Math.min(1, bid / maxTotal), left + 1, top, centreL - left - 1, height);
    fills.add(colors.deltaPos, 0.12 + 0.6 * Math.min(1, ask / maxTotal), centreR, top, left + layout.u - 1 - centreR, height);
  },
  outline({ layout }, { left }) {
    return [left + 1, layout.u - 2];
  },
  marks({ scene, layout, marks }, { left }, mark, box) {
    const [top, height] = band(layout, box);
    if (mark.sell) marks.add(scene.colors.deltaNeg, 1, left + 1, top, 2, height);
    if (mark.buy) marks.add(scene.colors.deltaPos, 1, left + layout.u - 3, top, 2, height);
  },
  texts(painter, { x, left }, [row, bid, ask], mark, box) {
    const { scene, layout, texts } = painter;
    const unit = scene.settings.fpUnit === "usd" ? row * scene.group * scene.tickSize : 1;
    const middle = (box.top + box.bottom) / 2;
    const color = scene.colors.text;
    texts.add(painter.font(mark.sell), color, "center", fmtCell(bid * unit), (left + 1 + x - layout.centreW / 2) / 2, middle);
    texts.add(painter.font(mark.buy), color, "center", fmtCell(ask * unit), (x + layout.centreW / 2 + left + layout.u - 1) / 2, middle);
  },
};

// One cell right of a thin candle, coloured by its delta.
const plainCells: CellLayers = {
  fill({ scene, layout, maxTotal, fills }, { left }, [, bid, ask], box) {
    const [top, height] = band(layout, box);
    const color = ask - bid >= 0 ? scene.colors.up : scene.colors.down;
    fills.add(color, 0.08 + 0.45 * Math.min(1, (bid + ask) / maxTotal), left + layout.cellOffset, top, layout.cellW, height);
  },
  outline({ layout }, { left }) {
    return [left + layout.cellOffset, layout.cellW];
  },
  marks({ scene, layout, marks }, { left }, mark, box) {
    if (layout.fits) return;
    const [top, height] = band(layout, box);
    const cellX = left + layout.cellOffset;
    if (mark.buy) marks.add(scene.colors.up, 1, cellX + layout.cellW - 2, top, 2, height);
    if (mark.sell) marks.add(scene.colors.down, 1, cellX, top, 2, height);
  },
  texts(painter, { left }, [, bid, ask], mark, box) {
    const { scene, layout, texts } = painter;
    if (!layout.fits) return;
    const { colors, settings } = scene;
    const middleY = (box.top + box.bottom) / 2;
    const middleX = left + layout.cellOffset + layout.cellW / 2;
    const text = (value: string, at: number, align: CanvasTextAlign, strong: boolean, color: string) =>
      texts.add(painter.font(strong), strong ? color : colors.text, align, value, at, middleY);
    if (settings.fpNumbers === "delta" || settings.fpNumbers === "volume" || layout.narrow) {
      const value = settings.fpNumbers === "volume" ? fmtCell(bid + ask) : fmtCell(ask - bid);
      text(value, middleX, "center", mark.buy, colors.up);
      return;
    }
    text(fmtCell(bid), middleX - 2, "right", mark.sell, colors.down);
    text(fmtCell(ask), middleX + 2, "left", mark.buy, colors.up);
  },
};

function deltaStrip(painter: Painter, { bar, x, left }: Column) {
  const { scene, layout, fills, texts, stripFont } = painter;
  const { colors } = scene;
  const top = scene.plot.h - layout.strip;
  const color = bar.delta >= 0 ? colors.up : colors.down;
  fills.add(color, 0.25, left, top, layout.u, layout.strip);
  texts.add(stripFont, color, "center", `Δ ${fmtVol(bar.delta)}`, x, top + 8);
  texts.add(stripFont, colors.dim, "center", `V ${fmtVol(bar.vol)}`, x, top + 19);
}
