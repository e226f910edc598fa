// The settings window of a pane below the chart: its inputs by kind and its colours, each change drawn at
// once. An open-interest pane and an indicator's pane have windows of their own.
import { toast } from "../shell/boxes";
import { cssVar, toHex } from "../shell/color";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { newId } from "../shell/timing";
import { newCvdLine } from "../chart/cvd";
import { cvdsOf } from "../chart/cvd_pane";
import { indicatorsOf } from "../chart/indicators";
import { volumeKind, type BuiltLayers } from "../chart/layer_kinds";
import { optionsOf, panesOf, type PaneCfg } from "../chart/pane_config";
import { studyOptions } from "../chart/study_options";
import type { IndicatorView } from "./indicator_actions";
import { indSettings } from "./indicator_settings";
import { openOiSettings } from "./oi_settings";
import { openSettingsWindow, settingsNote, type SettingsSection, type SettingsWindow } from "./settings_window";
import { venueChecks } from "./venue_checks";

export interface PaneSettingsView extends IndicatorView, BuiltLayers {
  redraw(): void;
}

// [option key, label, theme colour name or a fixed colour]
const paneColours: Record<string, ReadonlyArray<readonly [string, string, string]>> = {
  cvd: [["cPerp", "Perp line", "cvd-perp"], ["cSpot", "Spot line", "cvd-spot"], ["cAll", "Combined line", "cvd-all"]],
  delta: [["cPos", "Positive bars", "delta-pos"], ["cNeg", "Negative bars", "delta-neg"]],
  dvol: [["cBuy", "Buy volume", "up"], ["cSell", "Sell volume", "down"], ["cNet", "Net delta line", "accent"]],
  netpos: [["cNpA", "Global accounts", "#4c8dff"], ["cNpB", "Top-trader accounts", "#ff9f43"], ["cNpC", "Top-trader positions", "#b57bff"]],
  funding: [["cLine", "Funding line", "funding"]],
  volume: [["cUp", "Up bars", "up"], ["cDown", "Down bars", "down"]],
};

const titles: Record<string, string> = {
  cvd: "CVD", delta: "Delta", netpos: "Net Positioning", dvol: "Delta Volume", funding: "Funding", volume: "Volume",
};

const cvdRoles: ReadonlyArray<readonly [string, string]> = [["spot", "+ Spot CVD"], ["perp", "+ Perp CVD"], ["all", "+ Combined CVD"], ["custom", "+ Custom"]];

const general = (note: string): SettingsSection => ({ id: "general", label: "General", icon: "settings", render: (c) => c.append(settingsNote(note)) });

export function rebuildPane(view: PaneSettingsView, cfg: PaneCfg): void {
  if (cfg.kind === "volume") view.layerOf(volumeKind).build();
  else void view.panes.find((p) => p.cfg.id === cfg.id)?.build();
}

function inputSections(view: PaneSettingsView, cfg: PaneCfg, changed: () => void, redrawWindow: () => void): SettingsSection[] {
  const tab = view.ws;
  const usd = (label: string): Field => ({ key: "cvdUsd", label, type: "bool" });
  switch (cfg.kind) {
    case "cvd": {
      const lines = () => cvdsOf(cfg, tab);
      return [
        {
          id: "inputs", label: "Inputs", icon: "func",
          render: (c) => c.append(fieldForm([
            {
              key: "cvdMode", label: "Anchor / zero point", type: "select", options: [
                { v: "continuous", l: "Continuous (cumulative over the whole chart)" }, { v: "session", l: "Session start (resets at boundary)" },
                { v: "rolling", l: "Rolling window" }, { v: "manual", l: "Manual reset point" }],
            },
            { key: "cvdWindowH", label: "Rolling window (hours)", type: "number", min: 1 },
            usd("Measure in USD (else base)"),
          ], tab, changed),
          elem("button", { class: "dp-btn", text: "Reset CVD zero point to now (manual mode)", onClick: () => {
            tab.cvdMode = "manual";
            tab.cvdAnchor = Date.now();
            changed();
            toast("CVD anchored at now");
            redrawWindow();
          } }),
          settingsNote("Each CVD line is its own indicator: use its own gear in the legend for markets, colour and thickness, and + to add another."),
          settingsNote("CVD is re-derived from the tick buffer on every update, so a backfilled gap heals automatically. Data before the buffer start is unavailable.")),
        },
        {
          id: "lines", label: "Indicators", icon: "chart",
          render: (c) => {
            const n = lines().length;
            c.append(settingsNote(`${n} CVD indicator${n === 1 ? "" : "s"} in this pane. Open one from its gear in the pane legend.`),
              elem("div", { class: "row" }, ...cvdRoles.map(([role, label]) => elem("button", { class: "dp-btn", text: label, onClick: () => {
                optionsOf(cfg).cvds = [...lines(), newCvdLine(newId("cv"), role)];
                changed();
                redrawWindow();
              } }))));
          },
        },
      ];
    }
    case "delta":
      return [{
        id: "inputs", label: "Inputs", icon: "func",
        render: (c) => c.append(
          fieldForm([{ key: "deltaSrc", label: "Source", type: "select", options: [
            { v: "binance", l: "Binance perpetual — exact klines over the whole chart" },
            { v: "ticks", l: "All selected venues — recorded ticks (can have gaps)" }] }], optionsOf(cfg), changed),
          elem("div", { class: "dim", text: "Exchanges added up when the source is recorded ticks:" }),
          venueChecks(optionsOf(cfg), changed, Number(tab.mask ?? 65535)),
          fieldForm([usd("Measure in USD"), { key: "diverge", label: "Delta-divergence markers on chart", type: "bool" }], tab, () => {
            changed();
            view.redraw();
          })),
      }];
    case "netpos":
      return [{
        id: "lines", label: "Lines", icon: "chart",
        render: (c) => c.append(fieldForm([
          { key: "npGlobal", label: "Global accounts", type: "bool" }, { key: "npTop", label: "Top-trader accounts", type: "bool" },
          { key: "npPos", label: "Top-trader positions", type: "bool" }, { key: "npRaw", label: "Also draw raw long/short ratios (own scale)", type: "bool" },
        ], studyOptions(tab), changed), settingsNote("Data: Binance only, not summed across exchanges. Proxy, not literal net contracts: " +
          "Binance publishes long/short RATIOS (accounts / top-trader positions). Plotted as (L−S)/(L+S) in %. " +
          "Sample period follows the chart timeframe (5m–1d); Binance keeps ~30 days.")),
      }];
    case "dvol":
      return [{
        id: "inputs", label: "Inputs", icon: "func",
        render: (c) => c.append(fieldForm([usd("Measure in USD")], tab, changed),
          settingsNote("Data: Binance perp taker-buy volume (exact klines), not summed across exchanges. Buy volume up / sell volume down, with the net delta line.")),
      }];
    case "volume":
      return [general("Data: volume of the price venue (the first of Binance, Bybit, OKX that lists the coin), not summed across exchanges. " +
        "Volume histogram under the price chart. Add a volume moving average from Indicators → Volume MA.")];
    case "funding":
      return [general("Data: Binance only, not summed across exchanges. Smooth funding estimate (rolling 8 h premium + interest clamp).")];
    default:
      return [];
  }
}

function styleSection(cfg: PaneCfg, changed: () => void, redrawWindow: () => void): SettingsSection | null {
  const colours = paneColours[cfg.kind];
  if (!colours) return null;
  const defaults = Object.fromEntries(colours.map(([key, , theme]) => [key, theme.startsWith("#") ? theme : toHex(cssVar(theme))]));
  return {
    id: "style", label: "Style", icon: "palette",
    render: (c) => {
      const o = optionsOf(cfg);
      const copy: Record<string, unknown> = Object.fromEntries(colours.map(([key]) => [key, typeof o[key] === "string" && o[key] ? o[key] : defaults[key]]));
      c.append(fieldForm(colours.map(([key, label]): Field => ({ key, label, type: "color" })), copy, () => {
        for (const [key] of colours) if (copy[key] !== defaults[key] || key in o) o[key] = copy[key];
        changed();
      }), elem("button", { class: "dp-btn", text: "Reset colours to theme", onClick: () => {
        for (const [key] of colours) delete o[key];
        changed();
        toast("Colours reset to the theme");
        redrawWindow();
      } }));
    },
  };
}

export function paneSettings(view: PaneSettingsView, given: PaneCfg): SettingsWindow | undefined {
  const cfg = panesOf(view.ws).find((c) => c.id === given?.id);
  if (!cfg) return undefined;
  if (cfg.kind === "oi") return openOiSettings(view, cfg);
  if (cfg.kind === "ind") {
    const ind = indicatorsOf(view.ws).find((i) => i.id === cfg.indId);
    return ind ? indSettings(view, ind) : undefined;
  }
  const changed = () => {
    rebuildPane(view, cfg);
    view.saveSoon();
  };
  const redrawWindow = () => win.redraw();
  const inputs = inputSections(view, cfg, changed, redrawWindow);
  const style = styleSection(cfg, changed, redrawWindow);
  const win: SettingsWindow = openSettingsWindow({
    title: `${titles[cfg.kind] ?? "Pane"} settings`,
    key: `pane:${cfg.kind}`,
    sections: inputs.length === 0 && !style ? [general("No options for this pane.")] : [...inputs, style],
  });
  return win;
}
