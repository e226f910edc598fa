// The indicator types the catalogue offers, in its order, with the values a new one starts from, and the
// choice lists of their settings.
import { newId } from "../shell/timing";
import type { Indicator } from "../chart/indicators";

export interface IndicatorType {
  type: string;
  label: string;
  group: "overlay" | "osc";
  defaults: Partial<Indicator>;
}

export const indicatorTypes: readonly IndicatorType[] = [
  { type: "sma", label: "SMA / MA", group: "overlay", defaults: { color: "#4c8dff", p: { period: 50, source: "close" } } },
  { type: "ema", label: "EMA", group: "overlay", defaults: { color: "#f0b90b", p: { period: 20, source: "close" } } },
  { type: "wma", label: "WMA", group: "overlay", defaults: { color: "#b57bff", p: { period: 20, source: "close" } } },
  {
    type: "bb", label: "Bollinger Bands", group: "overlay",
    defaults: { color: "#ff9f43", color2: "#5a7bb5", p: { period: 20, mult: 2, source: "close", ma: "sma" } },
  },
  {
    type: "vwap", label: "VWAP (session / anchored, ±σ)", group: "overlay",
    defaults: {
      color: "#3b6dff", color2: "#52b36b", color3: "#ff9f43", color4: "#f6465d", width: 3,
      p: { mode: "session", period: "day", sigma: 3, anchorTime: 0 },
    },
  },
  { type: "volma", label: "Volume MA", group: "osc", defaults: { color: "#f0b90b", p: { period: 20, ma: "sma" } } },
  {
    type: "rsi", label: "RSI", group: "osc",
    defaults: { color: "#b57bff", color2: "#f0b90b", p: { period: 14, source: "close", ob: 70, os: 30, maLen: 0 } },
  },
  {
    type: "macd", label: "MACD", group: "osc",
    defaults: { color: "#4c8dff", color2: "#ff9f43", p: { fast: 12, slow: 26, signal: 9, source: "close" } },
  },
  {
    type: "stoch", label: "Stochastic", group: "osc",
    defaults: { color: "#4c8dff", color2: "#ff9f43", p: { k: 14, smoothK: 3, d: 3, ob: 80, os: 20 } },
  },
];

export const typeOf = (type: string) => indicatorTypes.find((t) => t.type === type);

export const priceSources = ["close", "open", "high", "low", "hl2", "hlc3", "ohlc4"];
export const averageTypes = ["sma", "ema", "wma", "rma"];
export const lineStyles = [{ v: "0", l: "Solid" }, { v: "1", l: "Dashed" }, { v: "2", l: "Dotted" }];

export function newIndicator(type: string, values: Partial<Indicator> = {}): Indicator {
  return {
    id: newId("i"), type, visible: true, color: "#4c8dff", color2: "#888888", color3: "#888888", width: 1, style: 0, p: {},
    ...structuredClone(typeOf(type)?.defaults ?? {}),
    ...values,
  };
}
