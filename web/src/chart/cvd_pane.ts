// CVD lines drawn on a pane: the lines of a CVD pane, and guest lines on any other pane.
import { symbolStale } from "../shell/status_bar";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { cvdLabel, cvdSeriesFor, newCvdLine, type CvdLine } from "./cvd";
import type { PaneCfg } from "./pane_config";
import { onBarGrid } from "./pane_series";
import type { PaneLike as PaneView } from "./pane_types";

const ownScales = ["cvdspot", "cvdall", "cvdper"];
const customPaneColor = "#35c0d8";

// A CVD pane without lines takes them once from the tab's switches.
export function cvdsOf(cfg: PaneCfg, tab: Tab): CvdLine[] {
  const o = (cfg.o ??= {});
  if (!Array.isArray(o.cvds)) {
    const switches = (tab.cvdLines ?? {}) as Record<string, unknown>;
    o.cvds = (["spot", "perp", "all"] as const).filter((role) => switches[role] === true).map((role) => {
      const line = newCvdLine(newId("cv"), role);
      if (role === "spot" && o.spotScale === false) line.ownScale = false;
      return line;
    });
  }
  return o.cvds;
}

export function paneLineColor(line: CvdLine, cfg: PaneCfg, color: (name: string) => string): string {
  if (line.color) return line.color;
  const o = cfg.o ?? {};
  const pick = (key: string, theme: string) => (typeof o[key] === "string" && o[key] ? String(o[key]) : color(theme));
  if (line.role === "spot") return pick("cSpot", "cvd-spot");
  if (line.role === "perp") return pick("cPerp", "cvd-perp");
  if (line.role === "all") return pick("cAll", "cvd-all");
  return customPaneColor;
}

// Draws the lines on the pane after its own series; false when the values did not come.
export async function buildCvdLines(pane: PaneView, gen: number, lines: CvdLine[]): Promise<boolean> {
  const values = await cvdSeriesFor(pane.view, lines, () => pane.current(gen));
  if (!values || !pane.current(gen)) return false;
  let own = 0;
  for (const line of lines) {
    const scale = line.ownScale ? ownScales[Math.min(own++, ownScales.length - 1)] : "right";
    const color = paneLineColor(line, pane.cfg, pane.view.color);
    const api = pane.chart.addLineSeries({
      color, lineWidth: Math.max(1, Number(line.width) || 2) as 1, priceLineVisible: false, lastValueVisible: line.marker !== false,
      crosshairMarkerVisible: false, title: cvdLabel(line.role, line.mask).toUpperCase(), visible: line.visible !== false, priceScaleId: scale,
      priceFormat: { type: "volume" },
    });
    if (scale !== "right") pane.chart.priceScale(scale).applyOptions({ visible: false, scaleMargins: { top: 0.1, bottom: 0.1 } });
    const candles = pane.view.candles;
    const list = values.get(line.id) ?? [];
    const data = onBarGrid(candles, list);
    api.setData(data);
    pane.register({ api, name: cvdLabel(line.role, line.mask), color, cvdId: line.id }, data);
  }
  return true;
}

export function cvdTitle(tab: Tab, stale: boolean): string {
  const mode = String(tab.cvdMode ?? "continuous");
  const windowText = mode === "rolling" ? ` ${Number(tab.cvdWindowH ?? 24)}h` : "";
  return `CVD ${tab.cvdUsd === true ? "USD" : "base"} · ${mode}${windowText}${stale ? " · STALE (gap)" : ""}`;
}

export async function buildCvdPane(pane: PaneView, gen: number): Promise<void> {
  const view = pane.view;
  const lines = cvdsOf(pane.cfg, view.tab);
  if (!(await buildCvdLines(pane, gen, lines))) return;
  const stale = symbolStale(view.symbol);
  pane.setTitle(cvdTitle(view.tab, stale), stale ? view.color("down") : "");
}

