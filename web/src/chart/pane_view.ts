// One pane under the price chart: its own chart sharing the main chart's bars, a splitter above it, a legend,
// and the build of its kind. Every build raises the generation; an answer of an older one is dropped.
import { createChart, type IChartApi, type LogicalRange as ChartRange, type UTCTimestamp } from "lightweight-charts";
import { elem } from "../shell/elem";
import { throttle } from "../shell/timing";
import type { FlowPayload } from "./flow";
import { buildGuests, buildPaneKind, livePatch } from "./pane_builders";
import { hiddenNames, type PaneCfg } from "./pane_config";
import { liveActions, rebuildSchedule } from "./pane_live";
import { paneAxisLabel } from "./pane_format";
import { scaleBox } from "./scale_box";
import { renderPaneLegend } from "./pane_legend";
import type { PaneHost, PaneLike, PaneSeries } from "./pane_types";

export const minPaneHeight = 50;
const maxPaneShare = 0.8;
const resetHeight = 130;
const livePatchMs = 400;
const rebuildQuietMs = 1500;
const paneExtraScales = ["cvdspot", "cvdall", "cvdper", "oidelta", "npraw"];
const pollMs: Record<string, number> = { oi: 30000, funding: 30000, netpos: 60000 };

export function clampPaneHeight(h: number, windowHeight: number): number {
  return Math.max(minPaneHeight, Math.min(Math.round(maxPaneShare * windowHeight), Math.round(h)));
}

export class PaneView implements PaneLike {
  readonly el: HTMLElement;
  readonly splitter = elem("div", { class: "splitter" }, elem("div", { class: "grip" }));
  readonly area = elem("div", { class: "parea" });
  readonly titleEl = elem("div", { class: "ptitle" });
  readonly legendEl = elem("div", { class: "lstack" });
  readonly chart: IChartApi;
  series: PaneSeries[] = [];
  generation = 0;
  title = "";
  private crossTime: number | null = null;
  private timers: Array<ReturnType<typeof setTimeout>> = [];
  private poll: ReturnType<typeof setInterval> | undefined;
  private resizer: ResizeObserver;
  private destroyed = false;
  // a build has begun and not yet replaced the series shown
  private replacing = false;

  constructor(
    readonly view: PaneHost,
    readonly cfg: PaneCfg,
  ) {
    this.el = elem("div", { class: "pane", "data-pane": cfg.id, "data-kind": cfg.kind }, this.area, this.titleEl, this.legendEl);
    this.el.style.height = `${cfg.h}px`;
    this.chart = createChart(this.area, {
      ...view.chartOptions(),
      localization: { ...view.chartOptions().localization, priceFormatter: paneAxisLabel(cfg.kind) },
    });
    this.chart.timeScale().applyOptions({ visible: false });
    scaleBox(this.el, this.chart, { extraScales: paneExtraScales, allowLog: cfg.kind === "oi" });
    const stack = view.paneStack;
    this.el.addEventListener("pointerenter", () => (stack.active = this));
    this.el.addEventListener("pointerleave", () => {
      if (stack.active === this) stack.active = null;
    });
    this.chart.timeScale().subscribeVisibleLogicalRangeChange(this.ownRange);
    this.splitter.addEventListener("pointerdown", this.dragStart);
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(this.area);
    const every = pollMs[cfg.kind];
    if (every) this.poll = setInterval(() => view.whenIdle(() => void this.build()), every);
  }

  get alive(): boolean {
    return !this.destroyed && this.view.alive;
  }

  // true while the build of generation `gen` is still the pane's latest
  current(gen: number): boolean {
    return this.alive && gen === this.generation;
  }

  // The series shown stay until the build registers its first one or ends, so a rebuild waiting on the back
  // end never blanks the pane.
  async build(): Promise<void> {
    if (!this.alive) return;
    const gen = ++this.generation;
    this.replacing = true;
    this.later(60, () => this.takeMainRange());
    this.later(500, () => this.takeMainRange());
    this.later(700, () => this.view.paneStack.syncScaleWidths(true));
    await buildPaneKind(this, gen);
    if (!this.current(gen)) return;
    if (this.cfg.kind !== "cvd") await buildGuests(this, gen);
    if (!this.current(gen)) return;
    this.takeOver();
    this.takeMainRange();
    this.renderLegend();
  }

  private later(ms: number, fn: () => void): void {
    const timer = setTimeout(() => {
      this.timers = this.timers.filter((t) => t !== timer);
      if (this.alive) fn();
    }, ms);
    this.timers.push(timer);
  }

  private takeOver(): void {
    if (!this.replacing) return;
    this.replacing = false;
    for (const entry of this.series) this.chart.removeSeries(entry.api);
    this.series = [];
  }

  // Registers a series of the current build with its legend name; a hidden name starts invisible.
  register(entry: Omit<PaneSeries, "values" | "last">, data: Array<{ time: number; value?: number; open?: number; high?: number; low?: number; close?: number }>): PaneSeries {
    this.takeOver();
    const values: PaneSeries["values"] = new Map();
    let last: PaneSeries["last"];
    for (const point of data) {
      const value = point.value ?? (point.close !== undefined ? { open: point.open!, high: point.high!, low: point.low!, close: point.close } : undefined);
      if (value === undefined) continue;
      values.set(point.time, value);
      last = value;
    }
    const registered = { ...entry, values, last };
    if (!entry.cvdId && hiddenNames(this.cfg).has(entry.name)) entry.api.applyOptions({ visible: false });
    this.series.push(registered);
    return registered;
  }

  setTitle(text: string, tone = ""): void {
    this.title = text;
    this.titleEl.textContent = text;
    this.titleEl.style.color = tone;
    this.legendEl.querySelector(".lhead")?.setAttribute("title", text);
  }

  renderLegend(): void {
    renderPaneLegend(this);
  }

  // The last bar patched from each "flow"; a rebuild follows once the flow calms down or at the latest
  // every 1.5 s, when the user is idle.
  live(payload: FlowPayload): void {
    if (!this.alive) return;
    if (this.cfg.kind === "ind") {
      void this.build();
      return;
    }
    const actions = liveActions(String(this.cfg.kind), payload.n ?? 0, this.cfg.o?.guests?.length ?? 0);
    if (actions.patch) this.patch();
    if (actions.rebuildSoon) this.rebuildSoon();
  }

  private patch = throttle(() => {
    if (this.alive) livePatch(this);
  }, livePatchMs);

  private rebuildSoon = rebuildSchedule(rebuildQuietMs, (fn) => this.view.whenIdle(fn), () => {
    if (this.alive) void this.build();
  });

  cross(time: number): void {
    this.crossTime = time;
    const first = this.series[0];
    const value = first?.values.get(time);
    if (first && value !== undefined) {
      const price = typeof value === "number" ? value : value.close;
      this.chart.setCrosshairPosition(price, time as UTCTimestamp, first.api);
    } else {
      this.chart.clearCrosshairPosition();
    }
    this.renderValues();
  }

  clearCross(): void {
    this.crossTime = null;
    this.chart.clearCrosshairPosition();
    this.renderValues();
  }

  valueOf(entry: PaneSeries): PaneSeries["last"] {
    return (this.crossTime === null ? undefined : entry.values.get(this.crossTime)) ?? entry.last;
  }

  renderValues(): void {
    renderPaneLegend(this, true);
  }

  private takeMainRange(): void {
    const range = this.view.visibleRange();
    if (!range || this.view.paneStack.active === this) return;
    this.chart.timeScale().setVisibleLogicalRange(range as ChartRange);
  }

  private ownRange = (range: ChartRange | null) => {
    if (range && this.view.paneStack.active === this) this.view.paneStack.syncFromPane(range);
  };

  resize(): void {
    if (!this.alive) return;
    this.chart.resize(this.area.clientWidth, this.area.clientHeight);
  }

  setAxis(visible: boolean): void {
    this.chart.timeScale().applyOptions({ visible });
  }

  setHeight(h: number): void {
    this.cfg.h = h;
    this.el.style.height = `${h}px`;
  }

  resetHeight(): void {
    this.setHeight(resetHeight);
    this.view.paneStack.resizeAll();
    this.view.saveSoon();
  }

  private dragStart = (event: PointerEvent) => {
    const startY = event.clientY;
    const startH = this.cfg.h;
    this.splitter.setPointerCapture(event.pointerId);
    this.splitter.classList.add("dragging");
    const move = (e: PointerEvent) => {
      this.setHeight(clampPaneHeight(startH + (startY - e.clientY), window.innerHeight));
      this.view.paneStack.resizeAll();
    };
    const end = () => {
      this.splitter.classList.remove("dragging");
      this.splitter.removeEventListener("pointermove", move);
      this.splitter.removeEventListener("pointerup", end);
      this.splitter.removeEventListener("pointercancel", end);
      this.view.saveSoon();
    };
    this.splitter.addEventListener("pointermove", move);
    this.splitter.addEventListener("pointerup", end);
    this.splitter.addEventListener("pointercancel", end);
    event.preventDefault();
  };

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.generation++;
    for (const timer of this.timers) clearTimeout(timer);
    clearInterval(this.poll);
    this.resizer.disconnect();
    if (this.view.paneStack.active === this) this.view.paneStack.active = null;
    this.chart.remove();
    this.el.remove();
    this.splitter.remove();
  }
}
