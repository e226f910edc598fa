// The panes under the main chart: one per pane configuration of the tab but the volume, which the main
// chart draws. They are added, moved and removed from their legends, follow the main chart's range (a
// pane the pointer is on leads), keep their price scales as wide as the widest, and only the lowest chart
// shows the time axis.
import type { IChartApi, LogicalRange as ChartRange } from "lightweight-charts";
import { indicatorsOf } from "./indicators";
import type { LogicalRange } from "./logical";
import { axisVisible } from "./pane_axes";
import { panesOf, type PaneCfg } from "./pane_config";
import type { PaneStack } from "./pane_types";
import type { PaneView } from "./pane_view";
import type { ChartSurface } from "./surface";

// What the panes need of the chart view they hang under beyond its surface.
export interface PaneColumn {
  // the element the panes join, under the main chart
  readonly el: HTMLElement;
  readonly chart: IChartApi;
  makePane(cfg: PaneCfg): PaneView;
  buildVolume(): void;
  resizeAll(): void;
}

export class ChartPanes implements PaneStack {
  list: PaneView[] = [];
  volCfg: PaneCfg | null = null;
  active: PaneView | null = null;
  // the right-scale width every chart of the column takes
  private scaleWidth = 0;
  private syncing = false;

  constructor(
    private view: ChartSurface,
    private column: PaneColumn,
  ) {}

  // A volume configuration is drawn in the main chart; any other kind gets a pane of its own under it.
  add(cfg: PaneCfg, save: boolean): void {
    const column = this.column;
    if (!this.view.alive) return;
    const list = panesOf(this.view.tab);
    if (!list.includes(cfg)) list.push(cfg);
    if (cfg.kind === "volume") {
      this.volCfg = cfg;
      column.buildVolume();
    } else {
      const pane = column.makePane(cfg);
      this.list.push(pane);
      column.el.append(pane.splitter, pane.el);
      column.resizeAll();
      if (this.view.candles.length > 0) void pane.build();
    }
    if (save) this.view.saveSoon();
  }

  remove(id: string): void {
    const column = this.column;
    const tab = this.view.tab;
    // an indicator pane takes its indicator with it
    const cfg = panesOf(tab).find((c) => c.id === id);
    if (cfg?.kind === "ind") tab.indicators = indicatorsOf(tab).filter((i) => i.id !== cfg.indId);
    tab.panes = panesOf(tab).filter((cfg) => cfg.id !== id);
    if (this.volCfg?.id === id) {
      this.volCfg = null;
      column.buildVolume();
    } else {
      const pane = this.list.find((p) => p.cfg.id === id);
      if (!pane) return;
      pane.destroy();
      this.list = this.list.filter((p) => p !== pane);
      column.resizeAll();
    }
    this.view.saveSoon();
  }

  move(id: string, step: number): void {
    const column = this.column;
    const at = this.list.findIndex((p) => p.cfg.id === id);
    const to = at + step;
    if (at < 0 || to < 0 || to >= this.list.length) return;
    [this.list[at], this.list[to]] = [this.list[to], this.list[at]];
    this.view.tab.panes = [...(this.volCfg ? [this.volCfg] : []), ...this.list.map((p) => p.cfg)];
    for (const pane of this.list) column.el.append(pane.splitter, pane.el);
    this.view.saveSoon();
    column.resizeAll();
    this.updateAxes();
  }

  resizeAll(): void {
    this.column.resizeAll();
  }

  updateAxes(): void {
    const chart = this.column.chart;
    const charts = [{ el: this.view.main.el, setAxis: (visible: boolean) => chart.timeScale().applyOptions({ visible }) },
      ...this.list.map((pane) => ({ el: pane.el, setAxis: (visible: boolean) => pane.setAxis(visible) }))];
    const shown = axisVisible(charts.map((c) => c.el.getBoundingClientRect()));
    charts.forEach((c, i) => c.setAxis(shown[i]));
  }

  syncScaleWidths(reset = false): void {
    if (!this.view.alive) return;
    const charts = [this.column.chart, ...this.list.map((pane) => pane.chart)];
    if (reset) {
      for (const chart of charts) chart.priceScale("right").applyOptions({ minimumWidth: 0 });
      this.scaleWidth = 0;
    }
    const widest = Math.max(this.scaleWidth, ...charts.map((chart) => chart.priceScale("right").width()));
    if (widest === this.scaleWidth && !reset) return;
    this.scaleWidth = widest;
    for (const chart of charts) chart.priceScale("right").applyOptions({ minimumWidth: widest });
    this.view.redraw();
  }

  // The main chart's range changed; a pane the pointer is on leads instead.
  follow(range: LogicalRange): void {
    if (!this.active) this.echo(range);
  }

  syncFromPane(range: LogicalRange): void {
    if (this.syncing) return;
    this.syncing = true;
    try {
      this.view.setRange(range);
      this.echo(range);
    } finally {
      this.syncing = false;
    }
  }

  private echo(range: LogicalRange): void {
    const was = this.syncing;
    this.syncing = true;
    try {
      for (const pane of this.list) pane.chart.timeScale().setVisibleLogicalRange(range as ChartRange);
    } finally {
      this.syncing = was;
    }
  }

  destroy(): void {
    for (const pane of this.list) pane.destroy();
    this.list = [];
  }
}
