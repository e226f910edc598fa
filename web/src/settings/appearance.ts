// "Appearance": the colour theme and its palette, the candle style and footprint font of every chart, and
// the footprint and profile options of the chart tab shown.
import { applyPalette, cssVar } from "../shell/color";
import { elem } from "../shell/elem";
import { colorSwatch, fieldForm, type Field } from "../shell/forms";
import { shellHooks } from "../shell/hooks";
import { themes, type Palette, type PaletteKey } from "../shell/themes";
import type { Tab } from "../shell/ui_state";
import { bidAskMinSpacing } from "../chart/footprint_layout";
import { orderFlowGroup } from "./catalogue";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";

export interface AppearanceDeps {
  doc(): { theme: string; palette: Record<string, string>; chartStyle: Record<string, unknown> };
  saveSoon(): void;
}

interface AppearanceView {
  readonly ws: Tab;
  redraw(): void;
}

const paletteLabels: Record<PaletteKey, string> = {
  bg: "Background", bg2: "Panels", bg3: "Controls", line: "Lines / borders", text: "Text", dim: "Dim text", accent: "Accent",
  up: "Up candle", down: "Down candle", deltaPos: "Delta +", deltaNeg: "Delta −", poc: "POC", imbBuy: "Imbalance (buy)",
  imbSell: "Imbalance (sell)", cvdAll: "CVD combined", cvdPerp: "CVD perp", cvdSpot: "CVD spot", oi: "Open interest",
  funding: "Funding", bubbleBuy: "Bubble buy", bubbleSell: "Bubble sell", stress: "Stress score", tagExact: "Tag EXACT",
  tagDerived: "Tag DERIVED", tagApprox: "Tag APPROX", alert: "Alert state", sevHigh: "Onchain alert: HIGH",
};

// Bid and ask need a wide column: the choice says below what bar spacing the cells show their delta instead.
const profileFields = (fpFont: number): Field[] => [
  { key: "fpNumbers", label: "Cell numbers", type: "select", options: [
    { v: "bidask", l: `Bid × Ask (Delta below ${Math.round(bidAskMinSpacing(fpFont) / 5) * 5} px per bar)` }, { v: "delta", l: "Delta" },
    { v: "volume", l: "Volume" },
  ] },
  { key: "fpUnit", label: "Cell units", type: "select", options: [{ v: "base", l: "Coins (base asset)" }, { v: "usd", l: "USD value" }] },
  { key: "fpImbalance", label: "Imbalance ratio (0 = off)", type: "number", min: 0, step: 0.5 },
  { key: "fpImbalanceMin", label: "Imbalance min volume", type: "number", min: 0, step: 0.1 },
  { key: "vpVa", label: "Value area %", type: "number", min: 10, max: 99 },
  { key: "vpWidth", label: "VP max width (px)", type: "number", min: 40 },
  { key: "vpPlacement", label: "VP placement", type: "select", options: ["left", "right"] },
  { key: "vpSplit", label: "VP bid/ask split", type: "bool" },
  { key: "vpRowMult", label: "VP row size (× tick, min)", type: "number", min: 1 },
];

const styleFields: Field[] = [
  { key: "wick", label: "Show wicks", type: "bool" },
  { key: "gridLines", label: "Grid lines", type: "bool" },
  { key: "fpFont", label: "Footprint font size", type: "number", min: 7, max: 16 },
];

export function openAppearance(deps: AppearanceDeps): SettingsWindow {
  const doc = deps.doc();
  const applied = () => {
    deps.saveSoon();
    shellHooks.applyAll?.();
  };
  const grid = (keys: PaletteKey[]) => elem("div", { class: "dp-grid" }, ...keys.map((key) => elem("div", { class: "dp-cell" },
    colorSwatch(doc.palette[key] ?? "", (value) => {
      doc.palette[key] = value;
      applyPalette(doc.palette as Palette);
      doc.theme = "custom";
      applied();
    }), elem("span", { text: paletteLabels[key] }))));
  const bodyRow = (label: string, key: "upBody" | "downBody", theme: string) => elem("div", { class: "form-row" },
    elem("span", { class: "dim", text: label }),
    colorSwatch(String(doc.chartStyle[key] ?? ""), (value) => {
      doc.chartStyle[key] = value;
      applied();
    }, { emptyColor: () => cssVar(theme), emptyLabel: "Use the theme colour" }));
  const view: AppearanceView | undefined = shellHooks.getView?.();
  const win = openSettingsWindow({
    title: "Appearance",
    key: "appearance",
    width: 620,
    height: 540,
    sections: [
      {
        id: "theme", label: "Theme", icon: "palette",
        render: (c) => {
          const select = elem("select", {
            onChange: () => {
              doc.theme = select.value;
              const theme = themes.find(([id]) => id === select.value);
              if (theme) doc.palette = { ...theme[2] };
              applyPalette(doc.palette as Palette);
              applied();
              win.redraw();
            },
          }, ...[...themes.map(([id, label]) => [id, label] as const), ["custom", "Custom"] as const]
            .map(([id, label]) => elem("option", { value: id, text: label })));
          select.value = doc.theme;
          c.append(elem("div", { class: "form-row" }, elem("span", { class: "dim", text: "Theme" }), select),
            settingsNote("Interface colours"), grid(["bg", "bg2", "bg3", "line", "text", "dim", "accent"]));
        },
      },
      {
        id: "chart", label: "Chart", icon: "ctype_candles",
        render: (c) => c.append(grid(["up", "down"]), bodyRow("Candle up body", "upBody", "up"), bodyRow("Candle down body", "downBody", "down"),
          fieldForm(styleFields, doc.chartStyle, applied)),
      },
      {
        id: "flow", label: orderFlowGroup, icon: "layers",
        render: (c) => c.append(grid(["deltaPos", "deltaNeg", "poc", "imbBuy", "imbSell", "cvdAll", "cvdPerp", "cvdSpot", "oi", "funding",
          "bubbleBuy", "bubbleSell", "stress"])),
      },
      {
        id: "tags", label: "Tags & alerts", icon: "bell",
        render: (c) => c.append(grid(["tagExact", "tagDerived", "tagApprox", "alert", "sevHigh"]),
          settingsNote("EXACT / DERIVED / APPROX tags mark how a market-data value was obtained.")),
      },
      view && {
        id: "profile", label: "Footprint & profile", icon: "ctype_fp",
        render: (c) => c.append(settingsNote("These apply to this tab."), fieldForm(profileFields(Number(doc.chartStyle.fpFont ?? 12)), view.ws, () => {
          deps.saveSoon();
          view.redraw();
        })),
      },
    ],
  });
  return win;
}
