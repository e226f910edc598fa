// Panes of a kind on a chart view: one at most for the volume, any number of the others.
import { toast } from "../shell/boxes";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { panesOf } from "../chart/pane_config";
import type { PaneStack } from "../chart/pane_types";

export interface PaneKindView {
  readonly ws: Tab;
  readonly paneStack: Pick<PaneStack, "add" | "remove">;
  saveSoon(): void;
}

export const paneKindLabels: Record<string, string> = {
  volume: "Volume", cvd: "CVD (spot / perp / combined)", delta: "Delta", oi: "Open interest", funding: "Funding rate",
  netpos: "Net Positioning (ratio proxy)", dvol: "Delta Volume",
};

const paneHeight = 120;
const toastMs = 1800;

export const hasPane = (view: PaneKindView, kind: string) => panesOf(view.ws).some((cfg) => cfg.kind === kind);

export function addPane(view: PaneKindView, kind: string, indId?: string): void {
  if (kind === "volume" && hasPane(view, "volume")) {
    toast("Volume is already on the chart", toastMs);
    return;
  }
  view.paneStack.add({ id: newId("p"), kind, h: paneHeight, ...(indId ? { indId } : {}) }, true);
}

export function removePaneOfKind(view: PaneKindView, kind: string): void {
  const cfg = panesOf(view.ws).find((c) => c.kind === kind);
  if (cfg) view.paneStack.remove(cfg.id);
}
