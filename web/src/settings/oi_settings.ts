// "Open Interest Settings": how the open-interest pane draws its series and which venues it adds up.
import { elem } from "../shell/elem";
import { optionsOf, type PaneCfg } from "../chart/pane_config";
import { settingsRows } from "./settings_rows";
import { openTabbedPanel, type SettingsWindow } from "./settings_window";
import type { IndicatorView } from "./indicator_actions";

export interface OiOptions extends Record<string, unknown> {
  render: string;
  seriesColor: string;
  color: string;
  width: number;
  up: string;
  down: string;
  values: string;
  agg: string;
  marker: boolean;
  bridge: boolean;
  clean: boolean;
}

export const oiDefaults = (): OiOptions => ({
  render: "candles", seriesColor: "auto", color: "#35c0d8", width: 2, up: "", down: "", values: "coin", agg: "binance",
  marker: true, bridge: true, clean: true,
});

export function openOiSettings(view: IndicatorView, cfg: PaneCfg): SettingsWindow {
  const o = optionsOf(cfg);
  const w: OiOptions = { ...oiDefaults(), ...o } as OiOptions;
  const rows = settingsRows(() => {
    Object.assign(o, w);
    view.saveSoon();
    void view.panes.find((p) => p.cfg.id === cfg.id)?.build();
  });
  const win = openTabbedPanel("Open Interest Settings", [["marker", "Price marker", "bars"], ["display", "Display", "chart"], ["agg", "Aggregate", "layers"]], (tab, form) => {
    if (tab === "marker") form.append(rows.row("Show last value tag", rows.toggle(() => w.marker, (v) => (w.marker = v))));
    if (tab === "display") {
      form.append(
        rows.row("Render", rows.select([["candles", "Candles"], ["line", "Line"]], () => w.render, (v) => (w.render = v))),
        rows.row("Series colour", rows.select([["auto", "Auto (up / down)"], ["custom", "Custom"]], () => w.seriesColor, (v) => {
          w.seriesColor = v;
          win.redraw();
        })),
        rows.row("Custom colour", rows.color(() => w.color, (v) => (w.color = v)), w.seriesColor === "auto"),
        rows.row("Line width", rows.num(() => w.width, (v) => (w.width = v), 1, 1, 6), w.render === "candles"),
        rows.row("Up / down", elem("span", { class: "row", style: { gap: "8px" } },
          rows.color(() => w.up || "#2ebd85", (v) => (w.up = v)), rows.color(() => w.down || "#f6465d", (v) => (w.down = v)))),
        rows.row("Remove Binance data glitches (level-shift pulses that revert)", rows.toggle(() => w.clean, (v) => (w.clean = v))),
        rows.row("Bridge venue data gaps (straight line, up to 3 h)", rows.toggle(() => w.bridge, (v) => (w.bridge = v))),
        rows.row("Values", rows.select([["usd", "USD notional"], ["coin", "Coin (base units)"]], () => w.values, (v) => (w.values = v))),
      );
    }
    if (tab === "agg") {
      form.append(rows.row("Venues", rows.select([["binance", "Binance (full history)"], ["all", "All venues (since all have data)"]], () => w.agg, (v) => (w.agg = v))));
    }
  });
  return win;
}
