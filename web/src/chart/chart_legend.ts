// The main chart's legend: the line with the bar under the crosshair, and the stack of rows for the
// volume, the studies that are on, the indicators and the CVD lines, with its fold.
import { elem } from "../shell/elem";
import { tfLabel } from "../shell/format";
import { shellHooks } from "../shell/hooks";
import { throttle } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import type { OverlayRow } from "./active_overlays";
import type { ChartCandle } from "./candles";
import { changeText } from "./chart_controls";
import { indicatorLabel, indicatorsOf, overlayTypes, type Indicator } from "./indicators";
import { studyHidden } from "./layer_table";
import { legendRow } from "./main_legend";

export interface LegendHost {
  readonly ws: Tab;
  readonly candles: readonly ChartCandle[];
  readonly symbol: string;
  readonly tfMin: number;
  readonly precision: number;
  readonly source: string;
  readonly reachedStart: boolean;
  readonly selInd: string | null;
  color(name: string): string;
  crosshairText(seconds: number): string;
  overlays(): OverlayRow[];
  // the indicators' lines: line 0 of an indicator at a bar index, the last bar without one
  readonly lines: { valueAt(id: string, index?: number): number };
  // rows drawn by their owners: the volume and the main chart's CVD lines
  volumeRow(): HTMLElement | null;
  cvdRows(): HTMLElement;
  // the delta panes draw the divergences a study row's eye hides
  readonly panes: ReadonlyArray<{ readonly cfg: { kind: string }; build(): Promise<void> }>;
  selectIndicator(id: string | null): void;
  setIndicatorVisible(id: string, visible: boolean): void;
  removeIndicator(id: string): void;
  fetchBubbles(force: boolean): Promise<void>;
  redraw(): void;
  saveSoon(): void;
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

  constructor(private host: LegendHost) {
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
    const candles = this.host.candles;
    if (time === null) return candles.length - 1;
    if (logical !== null && candles[logical]?.time === time) return logical;
    return candles.findIndex((c) => c.time === time);
  }

  private renderLine(time: number | null, logical: number | null, force: boolean): void {
    const host = this.host;
    this.hovering = time !== null;
    const index = this.barAt(time, logical);
    const candle = host.candles[index];
    const last = host.candles[host.candles.length - 1];
    const key = `${time}|${last?.time}|${last?.close}|${last?.volume}`;
    if (!candle || (!force && key === this.lastKey)) return;
    this.lastKey = key;
    this.renders++;
    const p = host.precision;
    const tone = host.color(candle.close >= candle.open ? "up" : "down");
    const change = changeText(candle, host.candles[index - 1], p);
    const part = (text: string, color: string, cls = "") => elem("span", { class: cls, text, style: { color } });
    this.line.replaceChildren(
      part(`${host.symbol} · ${tfLabel(host.tfMin)}`, host.color("text")),
      part(host.crosshairText(candle.time), host.color("text")),
      part(`O ${candle.open.toFixed(p)} H ${candle.high.toFixed(p)} L ${candle.low.toFixed(p)} C ${candle.close.toFixed(p)}`, tone),
      part(change.text, host.color(change.up ? "up" : "down"), "lchg"),
      part(`V ${candle.volume.toFixed(2)}`, "", "dim"),
      part(host.reachedStart ? `${host.source} · listing start` : host.source, "", "dim"),
    );
    for (const [id, el] of this.indVals) el.textContent = this.valueText(host.lines.valueAt(id, time === null ? undefined : index));
  }

  private valueText(value: number): string {
    return Number.isNaN(value) ? "—" : value.toFixed(this.host.precision);
  }

  setStudyVal(key: string, text: string): void {
    this.studyVals.set(key, text);
    const el = this.rows.querySelector<HTMLElement>(`.lval[data-study="${key}"]`);
    if (el) el.textContent = text;
  }

  // the live legend values of the indicators, at the last bar
  refreshValues(): void {
    if (this.hovering) return;
    for (const [id, el] of this.indVals) el.textContent = this.valueText(this.host.lines.valueAt(id));
  }

  renderIndLegend(): void {
    const host = this.host;
    this.indVals.clear();
    const rows: HTMLElement[] = [];
    const volume = host.volumeRow();
    if (volume) rows.push(volume);
    for (const study of host.overlays()) rows.push(this.studyRow(study));
    for (const ind of indicatorsOf(host.ws)) if (overlayTypes.has(ind.type)) rows.push(this.indicatorRow(ind));
    const cvds = host.cvdRows();
    this.rows.replaceChildren(...rows, cvds);
    const count = rows.length + cvds.childElementCount;
    this.stack.querySelector(".lfold")?.remove();
    if (count === 0) return;
    const folded = host.ws.legendFolded === true;
    this.rows.hidden = folded;
    this.stack.append(elem("button", {
      class: "lfold", title: folded ? `Show indicators (${count})` : "Hide indicators", text: folded ? `▸ ${count}` : "▾",
      onClick: () => {
        host.ws.legendFolded = !folded;
        host.saveSoon();
        this.renderIndLegend();
      },
    }));
  }

  // A study row's eye: the delta panes draw their divergences again, and bubbles shown again fetch what
  // they missed while hidden.
  private setStudyHidden(key: string, hidden: boolean): void {
    const host = this.host;
    const map = (typeof host.ws.studyHidden === "object" && host.ws.studyHidden !== null ? host.ws.studyHidden : {}) as Record<string, boolean>;
    if (hidden) map[key] = true;
    else delete map[key];
    host.ws.studyHidden = map;
    host.saveSoon();
    if (key === "diverge") for (const pane of host.panes) if (pane.cfg.kind === "delta") void pane.build();
    if (key === "bubbles" && !hidden) void host.fetchBubbles(true);
    host.redraw();
    this.renderIndLegend();
  }

  private studyRow(study: OverlayRow): HTMLElement {
    const host = this.host;
    const hidden = studyHidden(host.ws, study.key);
    const value = elem("span", { class: "lval dim", "data-study": study.key, text: study.val ?? this.studyVals.get(study.key) ?? "" });
    value.hidden = study.val === undefined && !this.studyVals.has(study.key);
    return legendRow(study.name, host.color("accent"), value, [
      { title: hidden ? "Show" : "Hide", icon: hidden ? "eyeoff" : "eye", fn: () => this.setStudyHidden(study.key, !hidden) },
      { title: "Settings", icon: "settings", fn: () => study.settings?.(), hidden: !study.settings },
      { title: "Remove", icon: "close", fn: () => study.remove() },
    ], hidden);
  }

  private indicatorRow(ind: Indicator): HTMLElement {
    const host = this.host;
    const color = ind.color || host.color("accent");
    const value = elem("span", { class: "lval", text: this.valueText(host.lines.valueAt(ind.id)) });
    this.indVals.set(ind.id, value);
    const off = ind.visible === false;
    const row = legendRow(indicatorLabel(ind), color, value, [
      { title: off ? "Show" : "Hide", icon: off ? "eyeoff" : "eye", fn: () => host.setIndicatorVisible(ind.id, off) },
      { title: "Settings", icon: "settings", fn: () => shellHooks.indSettings?.(host as never, ind), hidden: !shellHooks.indSettings },
      { title: "Remove", icon: "close", fn: () => host.removeIndicator(ind.id) },
    ], off);
    row.dataset.ind = ind.id;
    row.classList.toggle("sel", host.selInd === ind.id);
    const name = row.querySelector<HTMLElement>(".lname");
    if (name) {
      name.title = "Click to select (colour, settings, delete)";
      name.classList.add("lpick");
      name.addEventListener("click", (event) => {
        event.stopPropagation();
        host.selectIndicator(host.selInd === ind.id ? null : ind.id);
      });
    }
    return row;
  }
}
