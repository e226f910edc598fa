// What a chart layer may use of the chart it is drawn on, and the layer itself. A layer is a module of its
// own: it is handed the surface, draws on a pane's canvas in chart coordinates (time in ms, price), asks for
// a redraw when its data changed, and may take pointer events that land on something it drew. The chart
// view implements the surface; a new layer needs no edit of the view.
import type { IChartApi } from "lightweight-charts";
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import type { ChartApi, SymbolMeta } from "./chart_api";
import type { FlowPayload } from "./flow";
import type { LiqRow } from "./liquidations";
import type { LogicalRange } from "./logical";
import type { PaneOwner } from "./pane_types";

// Where each kind of layer sits, bottom to top; layers of one order draw in the order they were added.
// Pointer events go the other way: the topmost layer that hits the point takes the event. Layers drawn as
// the library chart's series (indicator lines, volume, CVD) draw under the canvas and take the lowest place.
export const layerOrder = {
  series: 0,
  sessions: 1,
  obHeat: 2,
  liqHeat: 3,
  profiles: 4,
  tpo: 5,
  footprint: 6,
  signals: 7,
  bubbles: 8,
  liquidations: 9,
  obProfile: 10,
  obDepth: 11,
  notes: 12,
  alerts: 13,
  // on a canvas of their own over the overlay's, with the alert lines painted after them
  drawings: 14,
} as const;

export interface PlotSize {
  w: number;
  h: number;
}

// One pane of the chart: the main price chart, or a pane under it with its own price scale and height. Its
// plot area is the canvas a layer draws on; y is in CSS pixels from the plot's top.
export interface ChartPane {
  // "main" for the price chart
  readonly id: string;
  readonly el: HTMLElement;
  plotSize(): PlotSize;
  priceToY(price: number): number | null;
  yToPrice(y: number): number | null;
}

// The shared time axis of every pane. x is in CSS pixels from the plot's left; a logical index is a bar
// index of `candles`, fractional between bars.
export interface TimeAxis {
  visibleRange(): LogicalRange | null;
  // first and last visible bar index, clamped to the candles
  visibleBars(): [number, number];
  setRange(range: LogicalRange): void;
  // pixels per bar at the visible range
  barSpacing(): number;
  // the bar spacing the chart keeps when zoomed by the library itself, and the bars of space on the right
  setSpacing(barSpacing: number, rightOffset: number): void;
  spacingOption(): number;
  scrollToRealTime(): void;
  xOfBar(index: number): number | null;
  timeToX(t: number): number | null;
  xToTime(x: number): number;
  logicalOf(t: number): number;
  timeAtLogical(x: number): number;
}

export interface ChartSurface extends TimeAxis {
  // the tab's settings (chart type, row size, layer switches); changes are saved by the shell
  readonly tab: Tab;
  readonly meta: SymbolMeta;
  readonly api: ChartApi;
  readonly chartStyle: Record<string, unknown>;
  readonly symbol: string;
  readonly tfMin: number;
  readonly tfMs: number;
  readonly subMinute: boolean;
  readonly mask: number;
  // oldest first; replaced when pages load, so read it again after each await
  readonly candles: readonly ChartCandle[];
  // where the trading session starts, from midnight UTC
  readonly sessionOffsetMs: number;
  // false once the view is destroyed: an answer that arrives later is dropped
  readonly alive: boolean;
  // the element over the main plot that holds the layers' canvas, for a layer's own elements and the
  // pointer's cursor
  readonly wrapper: HTMLElement;
  // the main price chart first, then the panes under it, top to bottom
  readonly main: ChartPane;
  chartPanes(): readonly ChartPane[];
  // a theme colour by its name ("up", "down", "poc", …)
  color(name: string): string;
  now(): number;
  // draws every layer again in the next animation frame; calls before it coalesce
  redraw(): void;
  // adds a layer for the life of the view, or until the returned function removes it
  addLayer(layer: ChartLayer): () => void;
  // runs fn once the user has left the chart alone for a moment, so a rebuild does not stall a drag
  whenIdle(fn: () => void): void;
  // the last traded price
  readonly lastPrice: number;
  // a layer's short value in the legend, under its study key
  setStudyVal(key: string, text: string): void;
  valText(key: string): string | undefined;
  // the tab's settings changed: the shell saves them soon
  saveSoon(): void;
}

// The few facts of the view that some layers need beyond the surface, handed to each layer row once.
export interface LayerContext {
  // the library chart, which the layers drawn as its series add them to
  readonly chart: IChartApi;
  readonly precision: number;
  // ticks per footprint row, as the footprint shows them now
  groupTicks(): number;
  // the sampled liquidations the studies hold, which the signals mark
  liqRows(): readonly LiqRow[];
  // the panes under the main chart, which CVD lines move between and the volume's configuration is one of
  readonly panes: PaneOwner;
  // for the drawings' own canvas, which follows the mapping each frame and labels the price axis
  priceScaleWidth(): number;
  crosshairText(seconds: number): string;
  // where the candles came from, as the back end names it
  candleSource(): string;
  // calls watch on every frame while the view lives; returns the unsubscribe
  onFrame(watch: () => void): () => void;
}

// A live "flow" event as the view took it, after its candles took the prices.
export interface LiveFlow {
  readonly payload: FlowPayload;
  // its trades are this view's own (not another view's of the same symbol)
  readonly countsTrades: boolean;
  // a new bar opened
  readonly rolled: boolean;
}

// A pointer event on a pane, in the pane's plot coordinates.
export interface LayerPointer {
  type: "down" | "move" | "up";
  pane: ChartPane;
  x: number;
  y: number;
  time: number;
  price: number | null;
  event: PointerEvent;
}

export interface ChartLayer {
  // its place in `layerOrder`
  readonly order: number;
  // the pane it draws on, "main" when absent
  readonly pane?: string;
  // draws in the pane's plot coordinates; the canvas edge clips it to the plot area
  draw?(ctx: CanvasRenderingContext2D, pane: ChartPane): void;
  // whether the point lies on something the layer drew; only a layer that hits gets the event
  hit?(point: LayerPointer): boolean;
  // a taken event goes no further: neither to lower layers nor to the chart's own panning; a layer that
  // took a press gets the moves and the release after it wherever they land, so it can drag what it drew
  pointer?(point: LayerPointer): void;
  // the candles were replaced, or the theme or the tab's indicators changed: build again from them
  rebuild?(): void;
  // layers it draws at other places in the stack, added and removed with it
  readonly parts?: readonly ChartLayer[];
  // the visible range settled after a change: fetch what it now shows
  rangeSettled?(): void;
  onFlow?(flow: LiveFlow): void;
  // the bar under the main chart's crosshair, undefined off it
  onCross?(candle: ChartCandle | undefined): void;
  // the view is destroyed or the layer removed
  dispose?(): void;
}
