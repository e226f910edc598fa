// The main price chart of the chart tab that is shown: its candles, paging back in time, the live
// "flow" event, the mapping between time, bar index, price and pixels, and the layers on top (the
// footprint first, then the rows of `layerKinds`), which see the chart only through its surface.
// It runs past 600 lines because it also builds its collaborators (the legend, the indicators, the panes,
// the footprint and the layer rows) and hands each the few facts of the chart it needs beyond the surface.
import {
  createChart,
  type IChartApi,
  type ISeriesApi,
  type LogicalRange as ChartRange,
  type MouseEventParams,
  type SeriesMarker,
  type Time,
} from "lightweight-charts";
import "./chart.css";
import { cssVar } from "../shell/color";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { debounce, everySecond } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { barStart, olderThanFirst, openDueBars, tfMsOf, withGaps, type ChartCandle } from "./candles";
import { firstPage, olderPage, tickPage } from "./candle_pages";
import { CandleSeries } from "./candle_series";
import { activeOverlays } from "./active_overlays";
import type { ChartApi, SymbolMeta } from "./chart_api";
import { ChartIndicators } from "./chart_indicators";
import { AxisLabels } from "./chart_controls";
import { ChartLegend } from "./chart_legend";
import { chartOptions } from "./chart_options";
import { Countdown } from "./countdown";
import { CursorLine } from "./cursor_line";
import { attachCrosshairPlus } from "./crosshair_plus";
import { errorText } from "../shell/error_text";
import { applyPrices, flowRoles, type FlowPayload, type ViewKey } from "./flow";
import { FootprintMode } from "./footprint_mode";
import { FrameLoop } from "./frame_loop";
import { IdleWait } from "./idle_wait";
import { attachIndicatorPointer } from "./indicator_pointer";
import { bubbleKind, drawingsKind, indicatorLinesKind, layerKinds, mainCvdKind, studiesKind, volumeKind, type BuiltLayers, type LayerKind } from "./layer_kinds";
import { layerShown } from "./layer_table";
import { LayerList } from "./layer_list";
import { routePointerToLayers } from "./layer_pointer";
import { initialRange, logicalOf, timeAtLogical, visibleBars, type LogicalRange } from "./logical";
import { ChartOverlay } from "./overlay";
import { panesOf } from "./pane_config";
import type { PaneHost } from "./pane_types";
import { PaneView } from "./pane_view";
import { ChartPanes } from "./chart_panes";
import { scaleBox } from "./scale_box";
import { SilenceChip } from "./silence_chip";
import type { ChartLayer, ChartPane, ChartSurface, LayerContext } from "./surface";
import { makeTimeFormats } from "./time_formats";

export interface ChartDeps {
  api: ChartApi;
  saveSoon: () => void;
  chartStyle: Record<string, unknown>;
  tz: string;
  // the shell's automatic-row hook: subscribes the view again with the new row size
  onAutoGroup?: () => void;
  color?: (name: string) => string;
  now?: () => number;
}

export interface ViewHooks {
  onPrice?: (price: number) => void;
  onRange?: () => void;
}

const olderPageEdgeBars = 40;
const readyDelayMs = 300;
const saveViewDelayMs = 1200;
const afterRangeDelayMs = 120;

export class ChartView implements ChartSurface, PaneHost, BuiltLayers {
  readonly chart: IChartApi;
  readonly series: ISeriesApi<"Candlestick">;
  private readonly bars: CandleSeries;
  readonly overlay: ChartOverlay;
  readonly fpMode: FootprintMode;
  readonly main: ChartPane;
  private layers = new LayerList();
  // the layers built from the rows of `layerKinds`, by their row
  readonly built = new Map<LayerKind, ChartLayer>();
  readonly wrapper = elem("div", { id: "mainwrap" });
  readonly chartEl = elem("div", { id: "mainchart" });
  private message = elem("div", { class: "overlay-msg", text: "Loading…" });
  private readonly cursorLine: CursorLine;
  private resizer: ResizeObserver;
  readonly legend: ChartLegend;
  readonly indicators: ChartIndicators;
  private readonly countdown: Countdown;
  // shown while no selected source brings trades
  readonly silence = new SilenceChip();
  private stopSeconds: () => void = () => {};
  private readonly axisLabels = new AxisLabels(() => this.precision);
  // the crosshair's y on the main chart, null off it
  crossY: number | null = null;
  // the price the "+" button would set an alert at
  plusPrice: number | null = null;
  private readonly frames: FrameLoop;
  private readonly idle: IdleWait;

  // the panes under the main chart, which their legends, the settings windows and the CVD lines move
  readonly paneStack: ChartPanes;

  candles: ChartCandle[] = [];
  source = "";
  reachedStart = false;
  partialCandles = false;
  loadingOlder = false;
  sessionOffsetMs = 0;
  lastPrice = 0;
  ready = false;
  destroyed = false;
  hooks: ViewHooks = {};
  // the view the hub confirmed with set_view, null until it has
  subscribed: ViewKey | null = null;
  readonly color: (name: string) => string;
  readonly now: () => number;

  constructor(
    private host: HTMLElement,
    readonly ws: Tab,
    readonly meta: SymbolMeta,
    readonly deps: ChartDeps,
  ) {
    this.color = deps.color ?? cssVar;
    this.now = deps.now ?? Date.now;
    host.replaceChildren();
    const view = this;
    this.legend = new ChartLegend(this, {
      precision: this.precision,
      source: () => ({ source: this.source, reachedStart: this.reachedStart }),
      crosshairText: (seconds) => this.crosshairText(seconds),
      // with each row's settings once the settings windows are installed
      overlays: () => shellHooks.activeOverlays?.(this) ?? activeOverlays(this),
      get indicators() {
        return view.indicators;
      },
      volumeRow: () => (this.paneStack.volCfg ? this.layerOf(volumeKind).row : null),
      cvdRows: () => this.layerOf(mainCvdKind).rows,
      panes: () => this.panes,
      fetchBubbles: (force) => this.layerOf(bubbleKind).feed.fetch(force),
      priceScaleWidth: () => this.priceScaleWidth(),
    });
    this.countdown = new Countdown(this, { precision: this.precision, crossY: () => this.crossY, priceScaleWidth: () => this.priceScaleWidth() });
    this.wrapper.append(this.chartEl, this.message, this.legend.line, this.legend.stack, this.countdown.el, this.silence.el);
    this.cursorLine = new CursorLine(host, () => this.priceScaleWidth());
    host.append(this.wrapper, this.xline);

    this.chart = createChart(this.chartEl, this.mainOptions());
    this.paneStack = new ChartPanes(this, {
      el: host,
      chart: this.chart,
      makePane: (cfg) => {
        const pane = new PaneView(this, cfg);
        attachCrosshairPlus(this, pane.chart, pane.el);
        return pane;
      },
      buildVolume: () => this.layerOf(volumeKind).build(),
      resizeAll: () => this.resizeAll(),
    });
    (window as unknown as { __chart?: ChartView }).__chart = this;
    this.bars = new CandleSeries(this.chart, this, this.precision, () => this.fpMode.isFootprint && this.fpMode.wide);
    this.series = this.bars.series;
    this.main = {
      id: "main",
      el: this.chartEl,
      plotSize: () => this.plotSize(),
      priceToY: (price) => this.priceToY(price),
      yToPrice: (y) => this.yToPrice(y),
    };
    // made before the layers, which may follow it from their start; it runs once the view is built
    this.frames = new FrameLoop(this, {
      syncScaleWidths: () => this.paneStack.syncScaleWidths(),
      eachFrame: () => this.countdown.updateCountdown(),
      mappingMoved: () => {
        this.fpMode.refreshLod();
        this.overlay.schedule();
      },
    });
    const context: LayerContext = {
      chart: this.chart,
      precision: this.precision,
      groupTicks: () => this.groupTicks,
      liqRows: () => this.layerOf(studiesKind).liqRows,
      panes: this,
      priceScaleWidth: () => this.priceScaleWidth(),
      crosshairText: (seconds) => this.crosshairText(seconds),
      candleSource: () => this.source,
      onFrame: (watch) => this.onFrame(watch),
    };
    // made before the overlay, which paints around the studies; added to the stack once it can draw
    for (const kind of layerKinds) this.built.set(kind, kind.make(this, context));
    const studies = this.layerOf(studiesKind);
    const drawLayers = (ctx: CanvasRenderingContext2D, failed: (error: unknown) => void) =>
      this.layers.draw(ctx, this.main, failed, (layer) => layerShown(this.ws, layer.order));
    this.overlay = new ChartOverlay(this, drawLayers, studies);
    this.fpMode = new FootprintMode(this, {
      applyCandleStyle: () => this.bars.applyStyle(),
      syncLine: () => this.bars.syncLine(),
      legendBottom: () => this.legend.bottom(),
    });
    this.addLayer(this.fpMode);
    for (const layer of this.built.values()) {
      this.addLayer(layer);
      for (const part of layer.parts ?? []) this.addLayer(part);
    }
    // the alert lines paint on the drawings' canvas and leave them a press on a drawing
    this.series.attachPrimitive(studies.alertLines.tags);
    const drawings = this.layerOf(drawingsKind);
    studies.alertLines.drawings = drawings.pressSeam();
    studies.alertLines.paintOn(drawings);
    this.indicators = new ChartIndicators(this, {
      lines: this.layerOf(indicatorLinesKind),
      chartEl: this.chartEl,
      rebuildLayers: () => this.layers.forEach((layer) => layer.rebuild?.()),
      renderLegend: () => this.legend.renderIndLegend(),
      refreshLegendValues: () => this.legend.refreshValues(),
      panes: () => this.panes,
      removePane: (id) => this.paneStack.remove(id),
    });
    attachIndicatorPointer(this, this.indicators);
    routePointerToLayers(this, this.wrapper, this.overlay.canvas, this.layers);

    this.chart.timeScale().subscribeVisibleLogicalRangeChange(this.rangeChanged);
    this.chart.subscribeCrosshairMove(this.crosshairMoved);
    attachCrosshairPlus(this, this.chart, this.chartEl);
    scaleBox(this.wrapper, this.chart, { allowLog: true });
    for (const cfg of panesOf(ws)) this.paneStack.add(cfg, false);
    this.idle = new IdleWait(this, this.wrapper);
    this.resizer = new ResizeObserver(() => this.resizeAll());
    this.resizer.observe(this.wrapper);
    this.resizeAll();
    this.fpMode.applyMode();
    this.layerOf(drawingsKind).raise();
    this.frames.start();
    this.stopSeconds = everySecond(() => this.secondTurned());
  }

  get hostEl(): HTMLElement {
    return this.host;
  }

  // the line at the mouse's x, which the "+" button's crosshair also places
  get xline(): HTMLElement {
    return this.cursorLine.el;
  }

  get symbol(): string {
    return this.ws.symbol;
  }
  get tfMin(): number {
    return Number(this.ws.tfMin) || 1;
  }
  get tfMs(): number {
    return tfMsOf(this.tfMin);
  }
  get subMinute(): boolean {
    return this.tfMin < 1;
  }
  get mask(): number {
    return Number(this.ws.mask ?? 65535);
  }
  get precision(): number {
    return Math.max(0, this.meta.price_precision);
  }
  get groupTicks(): number {
    return this.fpMode.groupTicks;
  }
  get tab(): Tab {
    return this.ws;
  }
  get api(): ChartApi {
    return this.deps.api;
  }
  get chartStyle(): Record<string, unknown> {
    return this.deps.chartStyle;
  }
  // a layer the view built from its row
  layerOf<Layer extends ChartLayer>(kind: LayerKind<Layer>): Layer {
    return this.built.get(kind) as Layer;
  }

  get alive(): boolean {
    return !this.destroyed;
  }
  get buffer(): { bufferStart: number; liveStart: number } {
    return this.fpMode;
  }

  setStudyVal(key: string, text: string): void {
    this.legend.setStudyVal(key, text);
  }

  valText(key: string): string | undefined {
    return this.legend.studyVals.get(key);
  }

  saveSoon(): void {
    this.deps.saveSoon();
  }

  chartOptions() {
    return chartOptions({
      color: this.color,
      gridLines: this.deps.chartStyle.gridLines !== false,
      subMinute: this.subMinute,
      formats: makeTimeFormats(this.deps.tz, this.subMinute),
    });
  }

  // the main chart's price axis writes round levels in bold digits
  private mainOptions() {
    const options = this.chartOptions();
    return { ...options, localization: { ...options.localization, priceFormatter: (price: number) => this.axisLabels.axisPrice(price) } };
  }

  priceScaleWidth(): number {
    return this.chart.priceScale("right").width();
  }

  crosshairText(seconds: number): string {
    return makeTimeFormats(this.deps.tz, this.subMinute).crosshair(seconds);
  }

  // ---- loading

  async loadInitial(): Promise<void> {
    this.showMessage("Loading candles…");
    try {
      const page = await firstPage(this);
      if (this.destroyed) return;
      this.source = page.source;
      this.reachedStart = page.reachedStart;
      this.partialCandles = page.partial;
      this.candles = withGaps(page.candles, this.tfMs);
      this.bars.setData();
      this.showMessage(this.candles.length ? "" : page.emptyText);
      this.showInitialRange();
      this.lastPrice = this.candles[this.candles.length - 1]?.close ?? 0;
      try {
        this.fpMode.takeBufferInfo(await this.deps.api.bufferInfo(this.symbol));
      } catch {
        // the buffer's start stays unknown; the footprint still draws
      }
      if (this.destroyed) return;
      this.buildAll();
      this.afterRange();
      setTimeout(() => (this.ready = true), readyDelayMs);
    } catch (error) {
      if (!this.destroyed) this.showMessage(`Failed to load candles: ${errorText(error)}`);
    }
  }

  private showInitialRange(): void {
    if (this.fpMode.isFootprint) {
      this.resizeAll();
      this.fpMode.fitFootprint();
      for (const delay of [250, 700]) {
        setTimeout(() => {
          if (!this.destroyed && this.fpMode.isFootprint && this.barSpacing() < 12) this.fpMode.fitFootprint();
        }, delay);
      }
      return;
    }
    const saved = this.ws.view as { from: number; to: number } | undefined;
    this.setRange(initialRange(this.candles, this.tfMs, saved));
  }

  async loadOlder(): Promise<void> {
    if (this.subMinute || this.loadingOlder || this.reachedStart || this.candles.length === 0) return;
    this.loadingOlder = true;
    try {
      const page = await olderPage(this, this.candles[0].time);
      if (this.destroyed) return;
      this.reachedStart = page.reachedStart;
      const older = olderThanFirst(page.candles, this.candles);
      if (older.length === 0) return;
      const range = this.chart.timeScale().getVisibleLogicalRange();
      const held = this.candles.length;
      this.candles = withGaps([...older, ...this.candles], this.tfMs);
      this.bars.setData();
      const added = this.candles.length - held;
      if (range) this.setRange({ from: range.from + added, to: range.to + added });
      delete this.ws.view;
      this.buildAll();
      this.afterRange();
    } catch (error) {
      console.warn("older candles failed", error);
    } finally {
      this.loadingOlder = false;
    }
  }

  async refreshTickCandles(): Promise<void> {
    if (!this.subMinute || this.destroyed) return;
    try {
      const { candles } = await tickPage(this);
      if (this.destroyed || candles.length === 0) return;
      const oldFirst = this.candles[0]?.time;
      const range = this.chart.timeScale().getVisibleLogicalRange();
      this.candles = withGaps(candles, this.tfMs);
      this.bars.setData();
      if (range && oldFirst !== undefined) {
        const shift = Math.round((candles[0].time - oldFirst) / (this.tfMs / 1000));
        this.setRange({ from: range.from - shift, to: range.to - shift });
      }
      this.overlay.schedule();
    } catch {
      // the chart keeps the candles it has
    }
  }

  // ---- series

  setMarkers(list: SeriesMarker<Time>[]): void {
    this.bars.setMarkers(list);
  }

  // ---- live

  onFlow(payload: FlowPayload | null): void {
    if (this.destroyed || !payload || payload.symbol !== this.symbol) return;
    const current = { tfMin: this.tfMin, group: this.groupTicks, mask: this.mask };
    const { countsTrades, ownBars } = flowRoles(payload, current, this.subscribed);
    const px = payload.px;
    let rolled = false;
    if (px && this.candles.length > 0) {
      const held = this.candles.length;
      rolled = applyPrices(this.candles, px, this.now(), this.tfMs, countsTrades);
      this.bars.updateFrom(held - 1);
      this.lastPrice = px.last;
      this.hooks.onPrice?.(px.last);
    }
    if (px && this.candles.length > 0) {
      this.indicators.refreshSoon();
      this.legend.refreshSoon();
    }
    for (const pane of this.panes) pane.live(payload);
    if (ownBars && payload.bars) this.fpMode.feed.replace(payload.bars);
    this.layers.forEach((layer) => layer.onFlow?.({ payload, countsTrades, rolled }));
    this.overlay.schedule();
  }

  // Each second, trades or none: the countdown moves and a bar whose time came opens as a slot.
  private secondTurned(): void {
    if (this.destroyed) return;
    this.countdown.updateCountdown();
    const held = this.candles.length;
    if (openDueBars(this.candles, this.now(), this.tfMs) === 0) return;
    this.bars.updateFrom(held);
    this.overlay.schedule();
  }

  // ---- range

  private rangeChanged = (range: ChartRange | null) => {
    if (range) this.onRange(range);
  };

  onRange(range: LogicalRange): void {
    if (this.destroyed) return;
    // a pane the pointer is on leads; its own changes reach the main chart through syncFromPane
    this.paneStack.follow(range);
    this.paneStack.syncScaleWidths();
    if (range.from < olderPageEdgeBars && !this.loadingOlder && !this.reachedStart) void this.loadOlder();
    this.fpMode.refreshLod();
    this.bars.syncPriceLabel();
    if (this.ready && this.candles.length > 0) {
      this.ws.view = { from: this.timeAtLogical(range.from), to: this.timeAtLogical(range.to) };
      this.saveView();
    }
    this.overlay.schedule();
    this.indicators.selection.placeHandle();
    this.afterRange();
    this.hooks.onRange?.();
  }

  private saveView = debounce(() => this.deps.saveSoon(), saveViewDelayMs);

  readonly afterRange = debounce(() => {
    if (this.destroyed) return;
    if (this.fpMode.updateAutoGroup()) {
      this.fpMode.feed.forgetCover();
      this.deps.onAutoGroup?.();
    }
    void this.fpMode.fetchFootprint();
    this.layers.forEach((layer) => layer.rangeSettled?.());
  }, afterRangeDelayMs);

  setRange(range: LogicalRange): void {
    this.chart.timeScale().setVisibleLogicalRange(range);
  }

  setSpacing(barSpacing: number, rightOffset: number): void {
    this.chart.timeScale().applyOptions({ barSpacing, rightOffset });
  }

  spacingOption(): number {
    return this.chart.timeScale().options().barSpacing;
  }

  scrollToRealTime(): void {
    this.chart.timeScale().scrollToRealTime();
  }

  visibleRange(): LogicalRange | null {
    return this.chart.timeScale().getVisibleLogicalRange();
  }

  visibleBars(): [number, number] {
    return visibleBars(this.visibleRange(), this.candles.length);
  }

  // ---- coordinates

  barStart(t: number): number {
    return barStart(t, this.tfMs);
  }

  logicalOf(t: number): number {
    return logicalOf(this.candles, this.tfMs, t);
  }

  timeAtLogical(x: number): number {
    return timeAtLogical(this.candles, this.tfMs, x);
  }

  barSpacing(): number {
    const range = this.visibleRange();
    const w = this.plotSize().w;
    if (!range || w <= 0 || range.to <= range.from) return 8;
    return w / (range.to - range.from);
  }

  timeToX(t: number): number | null {
    const range = this.visibleRange();
    if (!range) return null;
    const m = Math.round((range.from + range.to) / 2);
    const xm = this.chart.timeScale().logicalToCoordinate(m as ChartRange["from"]);
    if (xm === null) return null;
    return xm + (this.logicalOf(t) - m) * this.barSpacing();
  }

  xToTime(x: number): number {
    const logical = this.chart.timeScale().coordinateToLogical(x);
    return logical === null ? 0 : this.timeAtLogical(logical);
  }

  xOfBar(index: number): number | null {
    return this.chart.timeScale().logicalToCoordinate(index as ChartRange["from"]);
  }

  priceToY(price: number): number | null {
    return this.series.priceToCoordinate(price);
  }

  yToPrice(y: number): number | null {
    return this.series.coordinateToPrice(y);
  }

  // The plot area, also while a pane below holds the time axis (the hidden axis measures no width).
  plotSize(): { w: number; h: number } {
    const { width, height } = this.chart.paneSize();
    return { w: Math.max(0, width), h: Math.max(0, height) };
  }

  // ---- layers

  chartPanes(): readonly ChartPane[] {
    return [this.main];
  }

  redraw(): void {
    this.overlay.schedule();
  }

  addLayer(layer: ChartLayer): () => void {
    const remove = this.layers.add(layer);
    this.redraw();
    return () => {
      remove();
      if (!this.destroyed) this.redraw();
    };
  }

  whenIdle(fn: () => void): void {
    this.idle.whenIdle(fn);
  }

  // ---- panes

  get panes(): PaneView[] {
    return this.paneStack.list;
  }

  buildMainCvd(): Promise<void> {
    return this.layerOf(mainCvdKind).build();
  }

  private buildAll(): void {
    this.indicators.rebuild();
    for (const pane of this.panes) void pane.build();
  }

  // The panes follow the main chart's crosshair; the volume row shows the candle under it.
  private crosshairMoved = (param: MouseEventParams<Time>) => {
    if (this.destroyed) return;
    const time = typeof param.time === "number" ? param.time : null;
    for (const pane of this.panes) {
      if (time === null) pane.clearCross();
      else pane.cross(time);
    }
    const candle = time === null ? undefined : this.candles.find((c) => c.time === time);
    this.layers.forEach((layer) => layer.onCross?.(candle));
    this.crossY = param.point && time !== null ? param.point.y : null;
    this.legend.onCrosshair(time, typeof param.logical === "number" ? Math.round(param.logical) : null);
  };

  // ---- frame, size, theme

  // Called on every frame of the view while it lives, for layers that follow the chart's mapping; returns the
  // unsubscribe.
  onFrame(watch: () => void): () => void {
    return this.frames.onFrame(watch);
  }

  resizeAll(): void {
    if (this.destroyed) return;
    this.chart.resize(this.wrapper.clientWidth, this.wrapper.clientHeight);
    for (const pane of this.panes) pane.resize();
    this.paneStack.syncScaleWidths(true);
    this.overlay.resize();
    this.overlay.schedule();
    this.indicators.selection.replace();
    this.paneStack.updateAxes();
    // also a chart shown again after it was hidden: its rows are measured afresh
    this.afterRange();
  }

  applyTheme(): void {
    this.chart.applyOptions(this.mainOptions());
    for (const pane of this.panes) pane.chart.applyOptions(this.chartOptions());
    this.buildAll();
    this.fpMode.applyMode();
    this.overlay.schedule();
  }

  private showMessage(text: string): void {
    this.message.textContent = text;
    this.message.hidden = text === "";
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.frames.stop();
    this.stopSeconds();
    this.resizer.disconnect();
    this.layers.dispose();
    this.indicators.destroy();
    this.paneStack.destroy();
    this.overlay.destroy();
    this.cursorLine.destroy();
    this.chart.remove();
    this.host.replaceChildren();
    const page = window as unknown as { __chart?: ChartView };
    if (page.__chart === this) delete page.__chart;
  }
}
