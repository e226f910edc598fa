// The main chart's legend: the line with the bar under the crosshair, and the stack of rows for the
// volume, the studies that are on, the indicators and the CVD lines, with its fold.
import { elem } from "../shell/elem";
import { tfLabel } from "../shell/format";
import { shellHooks } from "../shell/hooks";
import { throttle } from "../shell/timing";
import type { OverlayRow } from "./active_overlays";
import { candleSourceText } from "./candle_source";
import { changeText } from "./chart_controls";
import { indicatorLabel, indicatorsOf, overlayTypes, type Indicator } from "./indicators";
import { studyHidden } from "./layer_table";
import { legendRow } from "./main_legend";
import { placeLegendOnPhone } from "./phone_legend";
import type { ChartSurface } from "./surface";

// What the legend shows beyond the surface: rows its owners draw, and the indicators it commands.
export interface LegendContext {
  readonly precision: number;
  // where the candles came from, and whether they reach back to the listing
  source(): { source: string; reachedStart: boolean };
  crosshairText(seconds: number): string;
  overlays(): OverlayRow[];
  readonly indicators: {
    readonly selected: string | null;
    // line 0 of an indicator at a bar index, the last bar without one
    readonly lines: { valueAt(id: string, index?: number): number };
    select(id: string | null): void;
    setVisible(id: string, visible: boolean): void;
    remove(id: string): void;
  };
  // rows drawn by their owners: the volume and the main chart's CVD lines
  volumeRow(): HTMLElement | null;
  cvdRows(): HTMLElement;
  // the delta panes draw the divergences a study row's eye hides
  panes(): ReadonlyArray<{ readonly cfg: { kind: string }; build(): Promise<void> }>;
  fetchBubbles(force: boolean): Promise<void>;
  // a phone's legend line wraps left of it
  priceScaleWidth(): number;
}

const lineThrottleMs = 40;
const liveRefreshMs = 500;

export class ChartLegend {
  readonly line = elem("div", { class: "legend" });
  readonly stack = elem("div", { class: "lstack mainstack" });
  private readonly rows = elem("div", { class: "lrows" });
  readonly studyVals = new Map<string, string>();
  private readonly indVals = new Map<string, HTMLElement>();
  hovering = false;
  private lastKey = "";
  // renders of the legend line, for the tests of its throttle
  renders = 0;

  constructor(
    private readonly chart: ChartSurface,
    private readonly context: LegendContext,
  ) {
    this.stack.append(this.rows);
    // presses on the legend are its own, never the chart's
    for (const type of ["pointerdown", "mousedown", "touchstart"]) {
      this.stack.addEventListener(type, (event) => event.stopPropagation());
    }
  }

  readonly onCrosshair = throttle((time: number | null, logical: number | null) => this.renderLine(time, logical, false), lineThrottleMs);

  refreshLegend(): void {
    if (!this.hovering) this.renderLine(null, null, true);
  }

  // from live data
  readonly refreshSoon = throttle(() => this.refreshLegend(), liveRefreshMs);

  private barAt(time: number | null, logical: number | null): number {
    const candles = this.chart.candles;
    if (time === null) return candles.length - 1;
    if (logical !== null && candles[logical]?.time === time) return logical;
    return candles.findIndex((c) => c.time === time);
  }

  private renderLine(time: number | null, logical: number | null, force: boolean): void {
    const { chart, context } = this;
    this.hovering = time !== null;
    const index = this.barAt(time, logical);
    const candle = chart.candles[index];
    const last = chart.candles[chart.candles.length - 1];
    const key = `${time}|${last?.time}|${last?.close}|${last?.volume}`;
    if (!candle || (!force && key === this.lastKey)) return;
    this.lastKey = key;
    this.renders++;
    const p = context.precision;
    const tone = chart.color(candle.close >= candle.open ? "up" : "down");
    const change = changeText(candle, chart.candles[index - 1], p);
    const { source, reachedStart } = context.source();
    const part = (text: string, color: string, cls = "") => elem("span", { class: cls, text, style: { color } });
    this.line.replaceChildren(
      part(`${chart.symbol} · ${tfLabel(chart.tfMin)}`, chart.color("text")),
      part(context.crosshairText(candle.time), chart.color("text")),
      part(`O ${candle.open.toFixed(p)} H ${candle.high.toFixed(p)} L ${candle.low.toFixed(p)} C ${candle.close.toFixed(p)}`, tone),
      part(change.text, chart.color(change.up ? "up" : "down"), "lchg"),
      part(`V ${candle.volume.toFixed(2)}`, "", "dim"),
      part(reachedStart ? `${candleSourceText(source)} · listing start` : candleSourceText(source), "", "dim"),
    );
    // a removed chart has no scale to measure
    if (chart.alive) placeLegendOnPhone(this.line, this.stack, () => context.priceScaleWidth());
    const lines = context.indicators.lines;
    for (const [id, el] of this.indVals) el.textContent = this.valueText(lines.valueAt(id, time === null ? undefined : index));
  }

  private valueText(value: number): string {
    return Number.isNaN(value) ? "—" : value.toFixed(this.context.precision);
  }

  // The lowest pixel row of the wrapper the legend line and the shown rows cover.
  bottom(): number {
    const below = (el: HTMLElement) => (el.offsetHeight > 0 ? el.offsetTop + el.offsetHeight : 0);
    return Math.max(below(this.line), below(this.stack));
  }

  setStudyVal(key: string, text: string): void {
    this.studyVals.set(key, text);
    const el = this.rows.querySelector<HTMLElement>(`.lval[data-study="${key}"]`);
    if (!el) return;
    el.textContent = text;
    // a row built before its study's first value starts hidden
    el.hidden = text === "";
  }

  // the live legend values of the indicators, at the last bar
  refreshValues(): void {
    if (this.hovering) return;
    for (const [id, el] of this.indVals) el.textContent = this.valueText(this.context.indicators.lines.valueAt(id));
  }

  renderIndLegend(): void {
    const { chart, context } = this;
    this.indVals.clear();
    const rows: HTMLElement[] = [];
    const volume = context.volumeRow();
    if (volume) rows.push(volume);
    for (const study of context.overlays()) rows.push(this.studyRow(study));
    for (const ind of indicatorsOf(chart.tab)) if (overlayTypes.has(ind.type)) rows.push(this.indicatorRow(ind));
    const cvds = context.cvdRows();
    this.rows.replaceChildren(...rows, cvds);
    const count = rows.length + cvds.childElementCount;
    this.stack.querySelector(".lfold")?.remove();
    if (count === 0) return;
    const folded = chart.tab.legendFolded === true;
    this.rows.hidden = folded;
    this.stack.append(elem("button", {
      class: "lfold", title: folded ? `Show indicators (${count})` : "Hide indicators", text: folded ? `▸ ${count}` : "▾",
      onClick: () => {
        chart.tab.legendFolded = !folded;
        chart.saveSoon();
        this.renderIndLegend();
      },
    }));
  }

  // A study row's eye: the delta panes draw their divergences again, and bubbles shown again fetch what
  // they missed while hidden.
  private setStudyHidden(key: string, hidden: boolean): void {
    const { chart, context } = this;
    const tab = chart.tab;
    const map = (typeof tab.studyHidden === "object" && tab.studyHidden !== null ? tab.studyHidden : {}) as Record<string, boolean>;
    if (hidden) map[key] = true;
    else delete map[key];
    tab.studyHidden = map;
    chart.saveSoon();
    if (key === "diverge") for (const pane of context.panes()) if (pane.cfg.kind === "delta") void pane.build();
    if (key === "bubbles" && !hidden) void context.fetchBubbles(true);
    chart.redraw();
    this.renderIndLegend();
  }

  private studyRow(study: OverlayRow): HTMLElement {
    const hidden = studyHidden(this.chart.tab, study.key);
    const value = elem("span", { class: "lval dim", "data-study": study.key, text: study.val ?? this.studyVals.get(study.key) ?? "" });
    value.hidden = value.textContent === "";
    return legendRow(study.name, this.chart.color("accent"), value, [
      { title: hidden ? "Show" : "Hide", icon: hidden ? "eyeoff" : "eye", fn: () => this.setStudyHidden(study.key, !hidden) },
      { title: "Settings", icon: "settings", fn: () => study.settings?.(), hidden: !study.settings },
      { title: "Remove", icon: "close", fn: () => study.remove() },
      // the name in the text colour: the accent is unreadable over the candles
    ], hidden, { nameColor: this.chart.color("text") });
  }

  private indicatorRow(ind: Indicator): HTMLElement {
    const chart = this.chart;
    const indicators = this.context.indicators;
    const color = ind.color || chart.color("accent");
    const value = elem("span", { class: "lval", text: this.valueText(indicators.lines.valueAt(ind.id)) });
    this.indVals.set(ind.id, value);
    const off = ind.visible === false;
    const row = legendRow(indicatorLabel(ind), color, value, [
      { title: off ? "Show" : "Hide", icon: off ? "eyeoff" : "eye", fn: () => indicators.setVisible(ind.id, off) },
      { title: "Settings", icon: "settings", fn: () => shellHooks.indSettings?.(chart as never, ind), hidden: !shellHooks.indSettings },
      { title: "Remove", icon: "close", fn: () => indicators.remove(ind.id) },
    ], off);
    row.dataset.ind = ind.id;
    row.classList.toggle("sel", indicators.selected === ind.id);
    const name = row.querySelector<HTMLElement>(".lname");
    if (name) {
      name.title = "Click to select (colour, settings, delete)";
      name.classList.add("lpick");
      name.addEventListener("click", (event) => {
        event.stopPropagation();
        indicators.select(indicators.selected === ind.id ? null : ind.id);
      });
    }
    return row;
  }
}
