// The settings window of one indicator: its inputs by type, the guide levels of the oscillators and its
// look, each change drawn at once; it also duplicates, removes and re-anchors the indicator.
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { indicatorsOf, type Indicator } from "../chart/indicators";
import { duplicateIndicator, rebuildIndicatorPanes, type IndicatorView } from "./indicator_actions";
import { averageTypes, lineStyles, priceSources, typeOf } from "./indicator_types";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";

const period = (min: number): Field => ({ key: "period", label: "Period", type: "number", min });
const source: Field = { key: "source", label: "Source", type: "select", options: priceSources };
const average: Field = { key: "ma", label: "MA type", type: "select", options: averageTypes };
const levels: Field[] = [{ key: "ob", label: "Overbought", type: "number" }, { key: "os", label: "Oversold", type: "number" }];
const atLeast = (key: string, label: string, min: number): Field => ({ key, label, type: "number", min });

const inputsByType: Record<string, Field[]> = {
  sma: [period(1), source],
  ema: [period(1), source],
  wma: [period(1), source],
  bb: [period(2), { key: "mult", label: "Std-dev multiplier", type: "number", step: 0.1 }, source, average],
  vwap: [
    { key: "mode", label: "Mode", type: "select", options: [{ v: "session", l: "Session (resets at boundary)" }, { v: "anchored", l: "Anchored (click a bar)" }] },
    {
      key: "period", label: "Session length (session mode)", type: "select",
      options: [{ v: "1h", l: "Hourly" }, { v: "4h", l: "4 hours" }, { v: "12h", l: "12 hours" }, { v: "day", l: "Daily (session)" },
        { v: "week", l: "Weekly" }, { v: "month", l: "Monthly" }, { v: "year", l: "Yearly" }],
    },
    { key: "sigma", label: "σ bands each side (0–3)", type: "number", min: 0, max: 3 },
  ],
  volma: [period(1), average],
  rsi: [period(2), source, ...levels, atLeast("maLen", "RSI MA length (0 = off)", 0)],
  macd: [atLeast("fast", "Fast", 1), atLeast("slow", "Slow", 2), atLeast("signal", "Signal", 1), source],
  stoch: [atLeast("k", "%K length", 1), atLeast("smoothK", "%K smoothing", 1), atLeast("d", "%D", 1), ...levels],
};

const isLevel = (field: Field) => field.key === "ob" || field.key === "os";

function styleFields(type: string): Field[] {
  const colour = (key: string, label: string): Field => ({ key, label, type: "color" });
  const first = type === "bb" ? "Basis colour" : type === "vwap" ? "VWAP line colour" : "Colour";
  const second = type === "bb" ? "Band colour" : type === "vwap" ? "±1σ bands colour" : "Second line colour";
  return [
    { key: "visible", label: "Visible", type: "bool" },
    colour("color", first),
    ...(["bb", "macd", "stoch", "rsi", "vwap"].includes(type) ? [colour("color2", second)] : []),
    ...(type === "vwap" ? [colour("color3", "±2σ bands colour"), colour("color4", "±3σ bands colour")] : []),
    { key: "width", label: "Width", type: "number", min: 1, max: 6 },
    { key: "style", label: "Line style", type: "select", options: lineStyles },
  ];
}

const dataNote = (type: string) => (type === "volma"
  ? "Data: volume of the price venue (first of Binance, Bybit, OKX that lists the coin), not summed across exchanges."
  : "Data: the chart's candles, i.e. the price venue (first of Binance, Bybit, OKX that lists the coin). Not summed across exchanges.");

export function indSettings(view: IndicatorView, given: Indicator): SettingsWindow | undefined {
  const ind = indicatorsOf(view.ws).find((i) => i.id === given?.id);
  if (!ind) return undefined;
  const changed = () => {
    rebuildIndicatorPanes(view, ind);
    view.saveSoon();
  };
  const styleChanged = () => {
    ind.style = Number(ind.style) || 0;
    changed();
  };
  const p = (ind.p ??= {});
  const fields = inputsByType[ind.type] ?? [];
  const inputs = fields.filter((f) => !isLevel(f));
  const levelFields = fields.filter(isLevel);
  let win: SettingsWindow | undefined;
  win = openSettingsWindow({
    title: `${typeOf(ind.type)?.label ?? ind.type.toUpperCase()} settings`,
    key: `ind:${ind.type}`,
    sections: [
      {
        id: "inputs", label: "Inputs", icon: "func",
        render: (c) => c.append(fieldForm(inputs, p, changed), settingsNote(dataNote(ind.type)),
          ...(ind.type === "vwap" ? [elem("button", { class: "dp-btn", text: "Pick anchor bar on chart…", onClick: () => {
            win?.close();
            view.indicators.pickAnchor(ind);
          } })] : [])),
      },
      levelFields.length > 0 && {
        id: "levels", label: "Levels", icon: "list",
        render: (c) => c.append(fieldForm(levelFields, p, changed), settingsNote("Horizontal guide levels drawn in the indicator pane.")),
      },
      { id: "style", label: "Style", icon: "palette", render: (c) => c.append(fieldForm(styleFields(ind.type), ind as unknown as Record<string, unknown>, styleChanged)) },
    ],
    buttons: [
      { label: "Duplicate", onClick: () => void duplicateIndicator(view, ind) },
      { label: "Remove", onClick: () => view.indicators.remove(ind.id) },
      { label: "Done", primary: true },
    ],
  });
  return win;
}
