// Adding, removing and anchoring indicators on a chart view; an oscillator gets a pane of its own and a
// volume average the volume it is drawn over.
import { shellHooks } from "../shell/hooks";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { pickBar } from "../chart/bar_picker";
import type { ChartIndicators } from "../chart/chart_indicators";
import { indicatorsOf, paneTypes, type Indicator } from "../chart/indicators";
import { panesOf, type PaneCfg } from "../chart/pane_config";
import type { PaneStack } from "../chart/pane_types";
import { newIndicator } from "./indicator_types";

export interface IndicatorView {
  readonly ws: Tab;
  readonly panes: ReadonlyArray<{ cfg: PaneCfg; build(): Promise<void> }>;
  // the bar picker reaches the chart through them
  readonly indicators: Pick<ChartIndicators, "rebuild" | "remove" | "select" | "pickAnchor" | "wrapper" | "chartEl" | "xToTime" | "barStart">;
  readonly paneStack: Pick<PaneStack, "add">;
  saveSoon(): void;
}

const indicatorPaneHeight = 110;
const volumePaneHeight = 90;

// the pane showing the indicator, and the volume its averages are drawn over
export function rebuildIndicatorPanes(view: IndicatorView, ind: Indicator): void {
  view.indicators.rebuild();
  for (const pane of view.panes) if (pane.cfg.indId === ind.id) void pane.build();
}

export function addIndicator(view: IndicatorView, type: string, values: Partial<Indicator> = {}): Indicator {
  const ind = newIndicator(type, values);
  indicatorsOf(view.ws).push(ind);
  if (paneTypes.has(type)) view.paneStack.add({ id: newId("p"), kind: "ind", h: indicatorPaneHeight, indId: ind.id }, false);
  const panes = panesOf(view.ws);
  if (type === "volma" && !panes.some((cfg) => cfg.kind === "volume")) {
    const volume: PaneCfg = { id: newId("p"), kind: "volume", h: volumePaneHeight };
    panes.unshift(volume);
    view.paneStack.add(volume, false);
  }
  view.indicators.rebuild();
  view.saveSoon();
  return ind;
}

export function duplicateIndicator(view: IndicatorView, ind: Indicator): Indicator {
  const { id: _id, type, ...values } = structuredClone(ind);
  return addIndicator(view, type, values);
}

export function addAnchoredVwap(view: IndicatorView): () => void {
  return pickBar(view.indicators, (barTime, x, y) => {
    const ind = addIndicator(view, "vwap", { p: { mode: "anchored", sigma: 3, anchorTime: barTime } });
    view.indicators.select(ind.id, x, y);
    shellHooks.refreshTopbar?.();
  });
}
