// The indicators of the main chart as the legend, the pointer, the drawing rail and the settings windows
// command them: build them again, select one, show, hide or remove it, and find the line under the pointer.
import { shellHooks } from "../shell/hooks";
import { throttle } from "../shell/timing";
import { pickBar, type PickerView } from "./bar_picker";
import { barStart } from "./candles";
import type { IndicatorLines, IndicatorSeries } from "./indicator_lines";
import { IndicatorSelection } from "./indicator_select";
import { indicatorsOf, type Indicator } from "./indicators";
import { panesOf } from "./pane_config";
import type { ChartSurface } from "./surface";

// What the indicators reach of the chart beyond its surface.
export interface IndicatorsContext {
  readonly lines: IndicatorLines;
  // the element of the main plot, which the pointer's positions are measured from
  readonly chartEl: HTMLElement;
  // every layer builds again from the tab's indicators
  rebuildLayers(): void;
  renderLegend(): void;
  refreshLegendValues(): void;
  // the panes under the chart; an indicator's own pane goes with it
  panes(): ReadonlyArray<{ readonly cfg: { id: string; indId?: string }; build(): Promise<void> }>;
  removePane(id: string): void;
}

const refreshMs = 1000;

export class ChartIndicators implements PickerView {
  readonly selection: IndicatorSelection;

  constructor(
    private readonly chart: ChartSurface,
    private readonly context: IndicatorsContext,
  ) {
    this.selection = new IndicatorSelection(chart, this);
  }

  get lines(): IndicatorLines {
    return this.context.lines;
  }

  // the bar picker's view of the chart
  get wrapper(): HTMLElement {
    return this.chart.wrapper;
  }

  get chartEl(): HTMLElement {
    return this.context.chartEl;
  }

  xToTime(x: number): number {
    return this.chart.xToTime(x);
  }

  barStart(t: number): number {
    return barStart(t, this.chart.tfMs);
  }

  get selected(): string | null {
    return this.selection.selInd;
  }

  get series(): ReadonlyMap<string, IndicatorSeries> {
    return this.context.lines.indSeries;
  }

  rebuild(): void {
    if (!this.chart.alive) return;
    this.context.rebuildLayers();
    this.context.renderLegend();
    this.selection.placeHandle();
  }

  renderLegend(): void {
    this.context.renderLegend();
  }

  refreshLast(): void {
    if (!this.chart.alive) return;
    this.context.lines.refreshLast();
    this.context.refreshLegendValues();
  }

  // from live data
  readonly refreshSoon = throttle(() => this.refreshLast(), refreshMs);

  hit(x: number, y: number): string | null {
    return this.context.lines.lineAt(x, y);
  }

  select(id: string | null, _x?: number, _y?: number): void {
    this.selection.selectIndicator(id);
  }

  setVisible(id: string, visible: boolean): void {
    const ind = indicatorsOf(this.chart.tab).find((i) => i.id === id);
    if (!ind) return;
    ind.visible = visible;
    if (!visible && this.selected === id) this.select(null);
    this.rebuild();
    for (const pane of this.context.panes()) if (pane.cfg.indId === id) void pane.build();
    this.chart.saveSoon();
  }

  // The indicator leaves the tab with its pane; the lines and the volume averages are built again.
  remove(id: string): void {
    const tab = this.chart.tab;
    if (this.selected === id) this.select(null);
    tab.indicators = indicatorsOf(tab).filter((i) => i.id !== id);
    for (const cfg of panesOf(tab).filter((c) => c.kind === "ind" && c.indId === id)) this.context.removePane(cfg.id);
    this.rebuild();
    this.chart.saveSoon();
  }

  // Anchors a VWAP at the bar picked next: it becomes an anchored one and is selected at the pointer.
  pickAnchor(ind: Indicator): () => void {
    return pickBar(this, (barTime, x, y) => {
      ind.p = { ...(ind.p ?? {}), mode: "anchored", anchorTime: barTime };
      this.rebuild();
      this.chart.saveSoon();
      shellHooks.refreshTopbar?.();
      this.select(ind.id, x, y);
    });
  }

  destroy(): void {
    this.selection.destroy();
  }
}
