// Footprint mode of the chart view: chart-type switches, level of detail, fitting, the row size,
// fetching bars and tick history, and the footprint layer, drawn through the chart's surface.
import { asBufferInfo, asHistory } from "./chart_api";
import { cellsReadable, medianBarHeight, minCellSpacingPx } from "./detail";
import { drawFootprint, type FootprintColors } from "./footprint_draw";
import { FootprintFeed } from "./footprint_feed";
import { footprintNotes } from "./footprint_notes";
import { cellFont } from "./footprint_layout";
import { autoGroupFor, groupTicksOf } from "./row_size";
import { layerOrder, type ChartLayer, type ChartSurface } from "./surface";
import { TickHistory, cellGap } from "./tick_history";

const fitRightOffset = 3;
const wideSpacingPx = 40;
const plainSpacingPx = 8;
const plainRightOffset = 10;
const ticksProbed = 100;

// What the footprint asks of the view beyond the surface: the candle series' look follows the level of
// detail (transparent while the cells are drawn), and the line series follows the chart type.
export interface FootprintHooks {
  applyCandleStyle(): void;
  syncLine(): void;
  // the first free pixel row below the legend, where the footprint's notes begin
  legendBottom(): number;
}

// The first layer of the chart: the footprint cells over the candles.
export class FootprintMode implements ChartLayer {
  readonly order = layerOrder.footprint;
  autoG = 1;
  wide = false;
  lastMode = "";
  // where the back end's tick buffer starts, and since when its venues stream live (ms, 0 unknown)
  bufferStart = 0;
  liveStart = 0;
  readonly feed: FootprintFeed;
  readonly history = new TickHistory();

  constructor(
    private chart: ChartSurface,
    private hooks: FootprintHooks,
  ) {
    this.feed = new FootprintFeed({
      wanted: () => this.isFootprint && this.wide && chart.candles.length > 0,
      key: () => this.key(),
      span: () => this.span(),
      request: (from, to) => chart.api.footprint(chart.symbol, chart.tfMin, from, to, this.groupTicks, chart.mask),
      alive: () => chart.alive,
      answered: (answer) => {
        if (typeof answer.buffer_start === "number") this.bufferStart = answer.buffer_start;
        void this.checkHistory();
      },
      settled: () => chart.redraw(),
    });
  }

  get isFootprint(): boolean {
    return this.chart.tab.mode === "footprint" && !this.chart.subMinute;
  }

  get groupTicks(): number {
    return groupTicksOf(Number(this.chart.tab.groupMult) || 0, this.autoG);
  }

  takeBufferInfo(value: unknown): void {
    const info = asBufferInfo(value);
    if (typeof info.buffer_start === "number") this.bufferStart = info.buffer_start;
    if (typeof info.live_start === "number") this.liveStart = info.live_start;
  }

  private key(): string {
    const chart = this.chart;
    return [chart.symbol, chart.tfMin, this.groupTicks, chart.mask].join("|");
  }

  private span(): [number, number] | null {
    const chart = this.chart;
    if (chart.candles.length === 0) return null;
    const [first, last] = chart.visibleBars();
    return [chart.candles[first].time * 1000, chart.candles[last].time * 1000 + chart.tfMs];
  }

  // True when the automatic row size changed. A hidden chart (the phone layout shows one page at a time)
  // has no plot to measure rows on; it is measured again when shown.
  updateAutoGroup(): boolean {
    const chart = this.chart;
    const last = chart.candles[chart.candles.length - 1];
    if ((Number(chart.tab.groupMult) || 0) > 0 || !last) return false;
    const plot = chart.main.plotSize();
    if (plot.w <= 0 || plot.h <= 0) return false;
    const a = chart.main.priceToY(last.close);
    const b = chart.main.priceToY(last.close + ticksProbed * chart.meta.tick_size);
    if (a === null || b === null) return false;
    const font = cellFont(chart.barSpacing(), Number(chart.chartStyle.fpFont ?? 12));
    const next = autoGroupFor(Math.abs(a - b) / ticksProbed, this.autoG, font);
    const changed = next !== this.autoG;
    this.autoG = next;
    return changed;
  }

  computeWide(): boolean {
    const chart = this.chart;
    if (!this.isFootprint || chart.candles.length === 0) return false;
    const spacing = chart.barSpacing();
    if (spacing < minCellSpacingPx) return false;
    const [first, last] = chart.visibleBars();
    return cellsReadable(spacing, medianBarHeight(chart.candles, first, last, (price) => chart.main.priceToY(price)));
  }

  refreshLod(): void {
    if (!this.isFootprint) return;
    const wide = this.computeWide();
    if (wide === this.wide) return;
    this.wide = wide;
    this.hooks.applyCandleStyle();
    this.chart.redraw();
    if (wide) void this.fetchFootprint();
  }

  applyMode(): void {
    const chart = this.chart;
    const wasFootprint = this.lastMode === "footprint";
    this.lastMode = String(chart.tab.mode);
    this.wide = this.isFootprint && this.computeWide();
    this.hooks.applyCandleStyle();
    this.hooks.syncLine();
    if (this.isFootprint && chart.candles.length > 0) this.fitFootprint();
    else if (wasFootprint || chart.spacingOption() > wideSpacingPx) chart.setSpacing(plainSpacingPx, plainRightOffset);
    chart.redraw();
  }

  fitFootprint(): void {
    const chart = this.chart;
    const w = chart.main.plotSize().w;
    const base = Math.max(300, w || chart.main.el.clientWidth - 74);
    const spacing = Math.min(110, Math.max(34, base / 26));
    chart.setSpacing(spacing, fitRightOffset);
    const n = chart.candles.length;
    if (w > 0 && n > 0) chart.setRange({ from: n - 1 + fitRightOffset - w / spacing, to: n - 1 + fitRightOffset });
    else chart.scrollToRealTime();
    this.updateAutoGroup();
    this.wide = this.computeWide();
    this.hooks.applyCandleStyle();
    for (const delay of [150, 500, 1200]) setTimeout(() => chart.alive && this.refreshLod(), delay);
  }

  fetchFootprint(force = false): Promise<void> {
    return this.feed.fetch(force);
  }

  checkHistory(): Promise<void> {
    const chart = this.chart;
    const symbol = chart.symbol;
    return this.history.check({
      wanted: () => this.isFootprint && this.wide && chart.candles.length > 0,
      gap: () => cellGap(chart.candles, chart.visibleBars(), this.feed.bars, chart.tfMs, chart.now()),
      alive: () => chart.alive && chart.symbol === symbol,
      load: async (gap) => asHistory(await chart.api.loadHistory(symbol, gap.lo, gap.hi)),
      refetch: () => {
        this.feed.forgetCover();
        void this.fetchFootprint(true);
      },
      bufferInfo: async () => this.takeBufferInfo(await chart.api.bufferInfo(symbol)),
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      failed: (text) => (this.feed.err = text),
      redraw: () => chart.redraw(),
    });
  }

  private colors(): FootprintColors {
    const color = (name: string) => this.chart.color(name);
    return {
      up: color("up"), down: color("down"), deltaPos: color("delta-pos"), deltaNeg: color("delta-neg"), poc: color("poc"),
      dim: color("dim"), text: color("text"), mono: color("mono"), ui: color("font"),
    };
  }

  draw(ctx: CanvasRenderingContext2D): void {
    const chart = this.chart;
    if (!this.isFootprint || !this.wide) return;
    const tab = chart.tab;
    const colors = this.colors();
    const withCells = drawFootprint(ctx, {
      candles: chart.candles,
      visible: chart.visibleBars(),
      bars: this.feed.bars,
      barSpacing: chart.barSpacing(),
      xOfBar: (index) => chart.xOfBar(index),
      priceToY: (price) => chart.main.priceToY(price),
      plot: chart.main.plotSize(),
      tickSize: chart.meta.tick_size,
      group: this.groupTicks,
      colors,
      settings: {
        fpNumbers: String(tab.fpNumbers ?? "bidask"),
        fpUnit: String(tab.fpUnit ?? "base"),
        fpImbalance: Number(tab.fpImbalance ?? 3),
        fpImbalanceMin: Number(tab.fpImbalanceMin ?? 0),
        fpFont: Number(chart.chartStyle.fpFont ?? 12),
      },
    });
    const notes = footprintNotes({
      historyMsg: this.history.busy ? this.history.msg : "",
      liveStart: this.liveStart,
      bufferStart: this.bufferStart,
      anyCells: withCells > 0,
      err: this.feed.err,
      fetching: this.feed.busy,
      top: this.hooks.legendBottom(),
    });
    ctx.font = `11px ${colors.ui}`;
    ctx.fillStyle = colors.dim;
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    for (const note of notes) ctx.fillText(note.text, 10, note.y);
  }
}
