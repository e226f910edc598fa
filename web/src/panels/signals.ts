// The footprint-signals list: the chart's signal layer as a sortable table. It stays still under the
// pointer and otherwise follows the layer at least every few seconds.
import "./panels.css";
import { elem } from "../shell/elem";
import { fmtNum } from "../shell/format";
import { shellHooks } from "../shell/hooks";
import type { PanelView } from "../shell/panels";
import type { Tab } from "../shell/ui_state";
import { signalKind } from "../chart/layer_kinds";
import { nextSort, signalColumns, signalKindLabels, signalRows, sortSignalRows, type SignalRow, type SignalSource, type SortKey } from "./signal_rows";

// What the list reads of the chart view.
interface SignalView {
  tab: Tab;
  tfMs: number;
  precision: number;
  lastPrice: number;
  candles: ReadonlyArray<{ time: number }>;
  layerOf(kind: typeof signalKind): SignalSource | undefined;
  logicalOf(t: number): number;
  visibleRange(): { from: number; to: number } | null;
  setRange(range: { from: number; to: number }): void;
}

const tickMs = 500;
const idleRenderMs = 3000;
export const noStudyText = "Add “Footprint Signals” from Indicators to see detections here.";

export class SignalsPanel implements PanelView {
  readonly el = elem("div", { class: "panel sigp" });
  private sort: { key: SortKey; direction: 1 | -1 } = { key: "dist", direction: 1 };
  private version = -1;
  private renderedAt = 0;
  private attached = false;
  private hovered = false;
  private timer: ReturnType<typeof setInterval>;

  constructor(private now: () => number = Date.now) {
    this.el.addEventListener("mouseenter", () => (this.hovered = true));
    this.el.addEventListener("mouseleave", () => (this.hovered = false));
    this.timer = setInterval(() => this.tick(), tickMs);
  }

  dispose(): void {
    clearInterval(this.timer);
  }

  show(): void {
    this.attached = true;
    this.render();
  }

  hide(): void {
    this.attached = false;
  }

  private tick(): void {
    if (!this.attached) return;
    const view: SignalView | undefined = shellHooks.getView?.();
    const version = view?.layerOf(signalKind)?.version ?? -1;
    if (version !== this.version || (!this.hovered && this.now() - this.renderedAt > idleRenderMs)) this.render();
  }

  render(): void {
    this.renderedAt = this.now();
    const view: SignalView | undefined = shellHooks.getView?.();
    const signals = view?.layerOf(signalKind);
    this.version = signals?.version ?? -1;
    if (!view) {
      this.el.replaceChildren();
      return;
    }
    if (view.tab.signals !== true) {
      this.el.replaceChildren(elem("div", { class: "dim sigp-empty", text: noStudyText }));
      return;
    }
    const lastBar = view.candles[view.candles.length - 1];
    const rows = signals ? signalRows(signals, view.lastPrice, lastBar ? lastBar.time * 1000 : 0, view.tfMs) : [];
    const head = elem("div", { class: "sigp-row sigp-head dim" }, ...signalColumns.map(([key, title]) =>
      elem("span", {
        text: key === this.sort.key ? `${title} ${this.sort.direction === 1 ? "▲" : "▼"}` : title,
        onClick: () => {
          this.sort = nextSort(this.sort, key);
          this.render();
        },
      })));
    if (rows.length === 0) {
      this.el.replaceChildren(head, elem("div", { class: "dim sigp-empty", text: "No signals yet." }));
      return;
    }
    this.el.replaceChildren(head, ...sortSignalRows(rows, this.sort.key, this.sort.direction).map((row) => this.rowEl(view, row)));
  }

  private rowEl(view: SignalView, row: SignalRow): HTMLElement {
    const { signal } = row;
    const el = elem(
      "div",
      { class: `sigp-row${signal.is_level ? "" : " marker"}`, title: row.badges, onClick: () => centreOn(view, signal.bar_t) },
      elem("span", { text: signalKindLabels[signal.kind] ?? signal.kind }),
      elem("span", { class: signal.side === "bull" ? "up" : "down", text: signal.side === "bull" ? "bull" : "bear" }),
      elem("span", { class: "mono", text: row.price.toFixed(view.precision) }),
      elem("span", { class: "mono", text: `${row.dist >= 0 ? "+" : ""}${row.dist.toFixed(2)}%` }),
      elem("span", { class: "mono", text: String(row.age) }),
      elem("span", { class: "mono", text: signal.is_level ? String(signal.tests) : "–" }),
      elem("span", { class: "mono", text: String(signal.strength) }),
    );
    if (row.badges) el.append(elem("span", { class: "dim sigp-tail", text: `${row.badges} · ${fmtNum(signal.vol, 1)}` }));
    return el;
  }
}

// Keeps the visible width, with the signal's bar in the middle.
function centreOn(view: SignalView, barMs: number): void {
  const range = view.visibleRange();
  if (!range) return;
  const half = (range.to - range.from) / 2;
  const at = view.logicalOf(barMs);
  view.setRange({ from: at - half, to: at + half });
}
