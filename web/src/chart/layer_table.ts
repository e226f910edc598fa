// The overlay's layers in drawing order, each under its switch in the tab and its key in the tab's
// `studyHidden` (the legend's eye); a layer whose row is off is not drawn.
import type { Tab } from "../shell/ui_state";
import { layerOrder } from "./surface";

interface LayerRow {
  order: number;
  on(tab: Tab): boolean;
  // the key in `studyHidden` that hides the layer while it is on
  hide?: string;
}

const flag = (key: string) => (tab: Tab) => Boolean(tab[key]);

export const layerTable: readonly LayerRow[] = [
  { order: layerOrder.sessions, on: flag("sessions"), hide: "sessions" },
  { order: layerOrder.obHeat, on: flag("obHeat"), hide: "obheat" },
  { order: layerOrder.liqHeat, on: flag("liqHeat"), hide: "liqheat" },
  { order: layerOrder.profiles, on: flag("vpAuto"), hide: "vp" },
  { order: layerOrder.tpo, on: (tab) => tab.mode === "tpo" || Boolean(tab.tpo), hide: "tpo" },
  // the footprint layer itself also waits for its level of detail
  { order: layerOrder.footprint, on: (tab) => tab.mode === "footprint" },
  { order: layerOrder.signals, on: flag("signals"), hide: "signals" },
  { order: layerOrder.bubbles, on: flag("bubbles"), hide: "bubbles" },
  { order: layerOrder.liquidations, on: flag("liqs"), hide: "liqs" },
  { order: layerOrder.obProfile, on: flag("obProf"), hide: "obprof" },
  { order: layerOrder.obDepth, on: flag("obDepth"), hide: "obdepth" },
  { order: layerOrder.notes, on: () => true },
  { order: layerOrder.alerts, on: (tab) => tab.alertsChart !== false, hide: "alerts" },
];

// The legend's eye keeps its hidden studies as a map of keys to true.
export function studyHidden(tab: Tab, key: string): boolean {
  const hidden = tab.studyHidden;
  return typeof hidden === "object" && hidden !== null && Boolean((hidden as Record<string, unknown>)[key]);
}

// Whether the layers of `order` are drawn; the TPO chart type shows the TPO whatever its key.
export function layerShown(tab: Tab, order: number): boolean {
  const row = layerTable.find((entry) => entry.order === order);
  if (!row) return true;
  if (!row.on(tab)) return false;
  if (row.order === layerOrder.tpo && tab.mode === "tpo") return true;
  return row.hide === undefined || !studyHidden(tab, row.hide);
}
