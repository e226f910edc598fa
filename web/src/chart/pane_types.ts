// What a pane and its builders, legend and CVD lines see of each other and of the chart view.
import type { ChartOptions, DeepPartial, IChartApi, ISeriesApi, SeriesMarker, SeriesType, Time } from "lightweight-charts";
import type { ChartApi } from "./chart_api";
import type { CvdView } from "./cvd";
import type { LogicalRange } from "./logical";
import type { PaneCfg } from "./pane_config";

// The panes under the main chart, as a pane, its legend, the settings windows and the CVD lines add, move
// and remove them; a pane the pointer is on leads the others' range.
export interface PaneStack {
  readonly list: readonly PaneLike[];
  // the volume's configuration, which the main chart draws instead of a pane
  readonly volCfg: PaneCfg | null;
  active: PaneLike | null;
  add(cfg: PaneCfg, save: boolean): void;
  remove(id: string): void;
  move(id: string, step: number): void;
  syncScaleWidths(reset?: boolean): void;
  syncFromPane(range: LogicalRange): void;
  resizeAll(): void;
}

// What a pane needs of the chart view it belongs to: the surface's facts, its pane stack, and the chart's
// options and markers, which a pane's chart takes.
export interface PaneHost extends CvdView, CvdHostView {
  readonly api: ChartApi;
  readonly mask: number;
  // where the candles came from, as the back end names it
  readonly source: string;
  readonly alive: boolean;
  chartOptions(): DeepPartial<ChartOptions>;
  color(name: string): string;
  visibleRange(): LogicalRange | null;
  whenIdle(fn: () => void): void;
  saveSoon(): void;
  setMarkers(list: SeriesMarker<Time>[]): void;
}

export interface PaneSeries {
  api: ISeriesApi<SeriesType>;
  name: string;
  color: string;
  // the CVD line it draws, if it is one
  cvdId?: string;
  // the markets its values come from, when they are not the footprint's
  source?: string;
  // value by bar time (seconds); candles keep their bar
  values: Map<number, number | { open: number; high: number; low: number; close: number }>;
  last: number | { open: number; high: number; low: number; close: number } | undefined;
  percent?: 2 | 4;
}

// The live instance of one pane as its builders and legend use it.
export interface PaneLike {
  readonly view: PaneHost;
  readonly cfg: PaneCfg;
  readonly chart: IChartApi;
  readonly legendEl: HTMLElement;
  series: PaneSeries[];
  title: string;
  current(gen: number): boolean;
  build(): Promise<void>;
  register(entry: Omit<PaneSeries, "values" | "last">, data: Array<{ time: number; value?: number; open?: number; high?: number; low?: number; close?: number }>): PaneSeries;
  setTitle(text: string, tone?: string): void;
  renderLegend(): void;
  renderValues(): void;
  valueOf(entry: PaneSeries): PaneSeries["last"];
  resetHeight(): void;
}

// Where CVD lines can live besides the panes: what the line menu needs of the chart view.
export interface CvdHostView {
  readonly tab: CvdView["tab"];
  readonly symbol: string;
  readonly tfMin: number;
  readonly paneStack: PaneStack;
  buildMainCvd(): Promise<void>;
  saveSoon(): void;
}

// The chart as the main chart's own series see its panes: CVD lines move between the main chart and the
// panes and read the chart's tick buffer, and the volume, drawn in the main chart, keeps its configuration
// among the panes'.
export interface PaneOwner extends CvdView, CvdHostView {}
