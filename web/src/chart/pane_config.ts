// One entry of a chart tab's `panes` list and the names the panes show.
import type { CvdLine } from "./cvd";
import { num, type Indicator } from "./indicators";

export type PaneKind = "volume" | "cvd" | "delta" | "oi" | "funding" | "netpos" | "dvol" | "ind";

export interface PaneOptions extends Record<string, unknown> {
  hidden?: string;
  folded?: boolean;
  guests?: CvdLine[];
  cvds?: CvdLine[];
}

export interface PaneCfg {
  id: string;
  kind: PaneKind | string;
  h: number;
  indId?: string;
  o?: PaneOptions;
}

export const paneTitles: Record<string, string> = {
  volume: "Volume", cvd: "CVD", delta: "Delta", oi: "Open Interest (USD)", funding: "Funding %/8h", netpos: "Net Positioning",
  dvol: "Delta Volume",
};

// The kinds the add-widget menu offers, in its order.
export const addablePanes: ReadonlyArray<{ kind: PaneKind; label: string }> = [
  { kind: "volume", label: "Volume" },
  { kind: "cvd", label: "CVD pane" },
  { kind: "delta", label: "Delta pane" },
  { kind: "oi", label: "Open interest pane" },
  { kind: "funding", label: "Funding pane" },
  { kind: "netpos", label: "Net positioning pane" },
  { kind: "dvol", label: "Delta volume pane" },
];

export const addedPaneHeight = 130;
export const cvdPaneHeight = 120;

export function shortLabel(cfg: PaneCfg, indicators: readonly Indicator[] = []): string {
  if (cfg.kind === "ind") {
    const ind = indicators.find((i) => i.id === cfg.indId);
    if (!ind) return "Indicator";
    return `${ind.type.toUpperCase()} ${num(ind, ind.type === "macd" ? "fast" : ind.type === "stoch" ? "k" : "period")}`;
  }
  return (paneTitles[cfg.kind] ?? cfg.kind).replace(" (USD)", "").replace("%/8h", "").trim();
}

export function optionsOf(cfg: PaneCfg): PaneOptions {
  cfg.o ??= {};
  return cfg.o;
}

export function hiddenNames(cfg: PaneCfg): Set<string> {
  return new Set(String(cfg.o?.hidden ?? "").split("|").filter(Boolean));
}

export function panesOf(tab: Record<string, unknown>): PaneCfg[] {
  if (!Array.isArray(tab.panes)) tab.panes = [];
  return tab.panes as PaneCfg[];
}
