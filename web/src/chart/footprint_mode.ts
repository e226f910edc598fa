// Footprint mode of the chart view: chart-type switches, level of detail, fitting, the row size,
// fetching bars and tick history, and the footprint layer of the overlay.
import type { IChartApi } from "lightweight-charts";
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import { asFootprint, asHistory, type ChartApi, type SymbolMeta } from "./chart_api";
import { cellsReadable, medianBarHeight, minCellSpacingPx } from "./detail";
import { drawFootprint, type FootprintColors } from "./footprint_draw";
import { FootprintFeed } from "./footprint_feed";
import { footprintNotes } from "./footprint_notes";
import { autoGroupFor, groupTicksOf } from "./row_size";
import { TickHistory, cellGap } from "./tick_history";

const fitRightOffset = 3;
const wideSpacingPx = 40;
const plainSpacingPx = 8;
const plainRightOffset = 10;
const ticksProbed = 100;

// What the footprint uses of the chart it is drawn on; the chart view is one.
export interface FootprintHost {
  readonly ws: Tab;
  readonly meta: SymbolMeta;
  readonly deps: { readonly api: ChartApi; readonly chartStyle: Record<string, unknown> };
  readonly chart: IChartApi;
  readonly chartEl: HTMLElement;
  readonly overlay: { schedule(): void };
  readonly candles: ChartCandle[];
  readonly symbol: string;
  readonly tfMin: number;
  readonly tfMs: number;
  readonly subMinute: boolean;
  readonly mask: number;
  readonly destroyed: boolean;
  readonly liveStart: number;
  bufferStart: number;
  color(name: string): string;
  now(): number;
  visibleBars(): [number, number];
  plotSize(): { w: number; h: number };
  priceToY(price: number): number | null;
  xOfBar(index: number): number | null;
  barSpacing(): number;
  setRange(range: { from: number; to: number }): void;
  applyCandleStyle(): void;
  syncLine(): void;
  refreshBufferInfo(): Promise<void>;
}

export class FootprintMode {
  autoG = 1;
  wide = false;
  lastMode = "";
  readonly feed: FootprintFeed;
  readonly history = new TickHistory();

  constructor(private view: FootprintHost) {
    this.feed = new FootprintFeed({
      wanted: () => this.isFootprint && this.wide && view.candles.length > 0,
      key: () => this.key(),
      span: () => this.span(),
      request: async (from, to) =>
        asFootprint(await view.deps.api.footprint(view.symbol, view.tfMin, from, to, this.groupTicks, view.mask)),
      alive: () => !view.destroyed,
      answered: (answer) => {
        if (typeof answer.buffer_start === "number") view.bufferStart = answer.buffer_start;
        void this.checkHistory();
      },
      settled: () => view.overlay.schedule(),
    });
  }

  get isFootprint(): boolean {
    return this.view.ws.mode === "footprint" && !this.view.subMinute;
  }

  get groupTicks(): number {
    return groupTicksOf(Number(this.view.ws.groupMult) || 0, this.autoG);
  }

  private key(): string {
    const view = this.view;
    return [view.symbol, view.tfMin, this.groupTicks, view.mask].join("|");
  }

  private span(): [number, number] | null {
    const view = this.view;
    if (view.candles.length === 0) return null;
    const [first, last] = view.visibleBars();
    return [view.candles[first].time * 1000, view.candles[last].time * 1000 + view.tfMs];
  }

  // True when the automatic row size changed. A hidden chart (the phone layout shows one page at a time)
  // has no plot to measure rows on; it is measured again when shown.
  updateAutoGroup(): boolean {
    const view = this.view;
    const last = view.candles[view.candles.length - 1];
    if ((Number(view.ws.groupMult) || 0) > 0 || !last) return false;
    const plot = view.plotSize();
    if (plot.w <= 0 || plot.h <= 0) return false;
    const a = view.priceToY(last.close);
    const b = view.priceToY(last.close + ticksProbed * view.meta.tick_size);
    if (a === null || b === null) return false;
    const next = autoGroupFor(Math.abs(a - b) / ticksProbed, this.autoG);
    const changed = next !== this.autoG;
    this.autoG = next;
    return changed;
  }

  computeWide(): boolean {
    const view = this.view;
    if (!this.isFootprint || view.candles.length === 0) return false;
    const spacing = view.barSpacing();
    if (spacing < minCellSpacingPx) return false;
    const [first, last] = view.visibleBars();
    return cellsReadable(spacing, medianBarHeight(view.candles, first, last, (price) => view.priceToY(price)));
  }

  refreshLod(): void {
    if (!this.isFootprint) return;
    const wide = this.computeWide();
    if (wide === this.wide) return;
    this.wide = wide;
    this.view.applyCandleStyle();
    this.view.overlay.schedule();
    if (wide) void this.fetchFootprint();
  }

  applyMode(): void {
    const view = this.view;
    const wasFootprint = this.lastMode === "footprint";
    this.lastMode = String(view.ws.mode);
    this.wide = this.isFootprint && this.computeWide();
    view.applyCandleStyle();
    view.syncLine();
    const timeScale = view.chart.timeScale();
    if (this.isFootprint && view.candles.length > 0) this.fitFootprint();
    else if (wasFootprint || timeScale.options().barSpacing > wideSpacingPx) {
      timeScale.applyOptions({ barSpacing: plainSpacingPx, rightOffset: plainRightOffset });
    }
    view.overlay.schedule();
  }

  fitFootprint(): void {
    const view = this.view;
    const w = view.plotSize().w;
    const base = Math.max(300, w || view.chartEl.clientWidth - 74);
    const spacing = Math.min(110, Math.max(34, base / 26));
    const timeScale = view.chart.timeScale();
    timeScale.applyOptions({ barSpacing: spacing, rightOffset: fitRightOffset });
    const n = view.candles.length;
    if (w > 0 && n > 0) view.setRange({ from: n - 1 + fitRightOffset - w / spacing, to: n - 1 + fitRightOffset });
    else timeScale.scrollToRealTime();
    this.updateAutoGroup();
    this.wide = this.computeWide();
    view.applyCandleStyle();
    for (const delay of [150, 500, 1200]) setTimeout(() => !view.destroyed && this.refreshLod(), delay);
  }

  fetchFootprint(force = false): Promise<void> {
    return this.feed.fetch(force);
  }

  checkHistory(): Promise<void> {
    const view = this.view;
    const symbol = view.symbol;
    return this.history.check({
      wanted: () => this.isFootprint && this.wide && view.candles.length > 0,
      gap: () => cellGap(view.candles, view.visibleBars(), this.feed.bars, view.tfMs, view.now()),
      alive: () => !view.destroyed && view.symbol === symbol,
      load: async (gap) => asHistory(await view.deps.api.loadHistory(symbol, gap.lo, gap.hi)),
      refetch: () => {
        this.feed.forgetCover();
        void this.fetchFootprint(true);
      },
      bufferInfo: () => view.refreshBufferInfo(),
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      failed: (text) => (this.feed.err = text),
      redraw: () => view.overlay.schedule(),
    });
  }

  private colors(): FootprintColors {
    const color = this.view.color;
    return {
      up: color("up"), down: color("down"), deltaPos: color("delta-pos"), deltaNeg: color("delta-neg"), poc: color("poc"),
      dim: color("dim"), text: color("text"), mono: color("mono"), ui: color("font"),
    };
  }

  drawLayer(ctx: CanvasRenderingContext2D): void {
    const view = this.view;
    if (!this.isFootprint || !this.wide) return;
    const ws = view.ws;
    const colors = this.colors();
    const withCells = drawFootprint(ctx, {
      candles: view.candles,
      visible: view.visibleBars(),
      bars: this.feed.bars,
      barSpacing: view.barSpacing(),
      xOfBar: (index) => view.xOfBar(index),
      priceToY: (price) => view.priceToY(price),
      plot: view.plotSize(),
      tickSize: view.meta.tick_size,
      group: this.groupTicks,
      colors,
      settings: {
        fpNumbers: String(ws.fpNumbers ?? "bidask"),
        fpUnit: String(ws.fpUnit ?? "base"),
        fpImbalance: Number(ws.fpImbalance ?? 3),
        fpImbalanceMin: Number(ws.fpImbalanceMin ?? 0),
        fpFont: Number(view.deps.chartStyle.fpFont ?? 12),
      },
    });
    const notes = footprintNotes({
      historyMsg: this.history.busy ? this.history.msg : "",
      liveStart: view.liveStart,
      bufferStart: view.bufferStart,
      anyCells: withCells > 0,
      err: this.feed.err,
      fetching: this.feed.busy,
    });
    ctx.font = `11px ${colors.ui}`;
    ctx.fillStyle = colors.dim;
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    for (const note of notes) ctx.fillText(note.text, 10, note.y);
  }
}
