// The footprint overlays and studies that are on, as the legend lists them, and the switch of each with
// what switching it must also do.
import { shellHooks } from "../shell/hooks";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { bubbleKind, signalKind, type BuiltLayers } from "./layer_kinds";
import { studyOptions } from "./study_options";

export interface OverlayView extends BuiltLayers {
  readonly ws: Tab;
  readonly panes: ReadonlyArray<{ cfg: { kind: string }; build(): Promise<void> }>;
  readonly paneStack: { add(cfg: { id: string; kind: string; h: number }, save: boolean): void };
  redraw(): void;
  saveSoon(): void;
  valText(key: string): string | undefined;
  readonly overlay: { studies: { fetchLiqs(): Promise<void> } };
}

export interface OverlayRow {
  key: string;
  name: string;
  settings?: () => void;
  remove: () => void;
  val?: string;
}

interface OverlaySwitch {
  key: string;
  // the tab's flag
  flag: string;
  name: string;
  // a study, whose options are filled in when it is switched on and whose legend shows a value
  study: boolean;
  after?: (view: OverlayView, on: boolean) => void;
}

const deltaPaneHeight = 120;

const switches: readonly OverlaySwitch[] = [
  { key: "vp", flag: "vpAuto", name: "Volume profile (sessions / visible range)", study: false },
  { key: "tpo", flag: "tpo", name: "TPO / Market profile", study: false },
  { key: "bubbles", flag: "bubbles", name: "Volume bubbles", study: false, after: (view) => view.layerOf(bubbleKind).feed.reset() },
  {
    key: "diverge", flag: "diverge", name: "Delta-divergence markers", study: false,
    after: (view, on) => {
      const delta = view.panes.find((pane) => pane.cfg.kind === "delta");
      if (on && !delta) view.paneStack.add({ id: newId("p"), kind: "delta", h: deltaPaneHeight }, false);
      else void delta?.build();
    },
  },
  { key: "sessions", flag: "sessions", name: "Sessions (Tokyo / London / New York)", study: true },
  { key: "barstats", flag: "barStats", name: "Bar Stats", study: true },
  { key: "obheat", flag: "obHeat", name: "Order Book Heatmap", study: true },
  { key: "obdepth", flag: "obDepth", name: "OB Depth", study: true },
  { key: "obprof", flag: "obProf", name: "OB Profile", study: true },
  { key: "signals", flag: "signals", name: "Footprint Signals", study: true, after: (view) => view.layerOf(signalKind).onSettingsChanged() },
  { key: "liqs", flag: "liqs", name: "Liquidations (sampled)", study: true, after: (view) => void view.overlay.studies.fetchLiqs() },
  { key: "liqheat", flag: "liqHeat", name: "Liquidation Heatmap (estimate)", study: true },
];

export function setOverlay(view: OverlayView, key: string, on: boolean): void {
  const entry = switches.find((s) => s.key === key);
  if (!entry) return;
  if (on && entry.study) studyOptions(view.ws);
  view.ws[entry.flag] = on;
  entry.after?.(view, on);
  view.redraw();
  shellHooks.refreshTopbar?.();
  view.saveSoon();
}

export function activeOverlays(view: OverlayView): OverlayRow[] {
  return switches.filter((s) => view.ws[s.flag] === true).map((s) => ({
    key: s.key,
    name: s.name,
    remove: () => setOverlay(view, s.key, false),
    ...(s.study ? { val: view.valText(s.key) } : {}),
  }));
}
