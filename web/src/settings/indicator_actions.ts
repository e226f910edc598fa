// Adding, removing and anchoring indicators on a chart view; an oscillator gets a pane of its own and a
// volume average the volume it is drawn over.
import { shellHooks } from "../shell/hooks";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { pickBar, type PickerView } from "../chart/bar_picker";
import { indicatorsOf, paneTypes, type Indicator } from "../chart/indicators";
import { panesOf, type PaneCfg } from "../chart/pane_config";
import { newIndicator } from "./indicator_types";

export interface IndicatorView extends PickerView {
  readonly ws: Tab;
  readonly panes: ReadonlyArray<{ cfg: PaneCfg; build(): Promise<void> }>;
  addPaneInst(cfg: PaneCfg, save: boolean): void;
  rebuildIndicators(): void;
  removeIndicator(id: string): void;
  selectIndicator(id: string | null, x?: number, y?: number): void;
  saveSoon(): void;
}

const indicatorPaneHeight = 110;
const volumePaneHeight = 90;

// the pane showing the indicator, and the volume its averages are drawn over
export function rebuildIndicatorPanes(view: IndicatorView, ind: Indicator): void {
  view.rebuildIndicators();
  for (const pane of view.panes) if (pane.cfg.indId === ind.id) void pane.build();
}

export function addIndicator(view: IndicatorView, type: string, values: Partial<Indicator> = {}): Indicator {
  const ind = newIndicator(type, values);
  indicatorsOf(view.ws).push(ind);
  if (paneTypes.has(type)) view.addPaneInst({ id: newId("p"), kind: "ind", h: indicatorPaneHeight, indId: ind.id }, false);
  const panes = panesOf(view.ws);
  if (type === "volma" && !panes.some((cfg) => cfg.kind === "volume")) {
    const volume: PaneCfg = { id: newId("p"), kind: "volume", h: volumePaneHeight };
    panes.unshift(volume);
    view.addPaneInst(volume, false);
  }
  view.rebuildIndicators();
  view.saveSoon();
  return ind;
}

export function duplicateIndicator(view: IndicatorView, ind: Indicator): Indicator {
  const { id: _id, type, ...values } = structuredClone(ind);
  return addIndicator(view, type, values);
}

export function addAnchoredVwap(view: IndicatorView): () => void {
  return pickBar(view, (barTime, x, y) => {
    const ind = addIndicator(view, "vwap", { p: { mode: "anchored", sigma: 3, anchorTime: barTime } });
    view.selectIndicator(ind.id, x, y);
    shellHooks.refreshTopbar?.();
  });
}
