// The kinds of alert the back end evaluates: each one's label, parameter fields with their defaults, and
// the short condition text lists and chips show.
import type { Field } from "../shell/forms";
import { newId } from "../shell/timing";

export type AlertParams = Record<string, unknown>;

// The back end's alert record, as the page builds and shows it.
export interface AlertDef {
  id: string;
  symbol: string;
  kind: string;
  enabled: boolean;
  once: boolean;
  cooldown_s: number;
  params: AlertParams;
  note: string;
  last_fired: number;
  fired_count: number;
}

export interface AlertKind {
  kind: string;
  label: string;
  fields: Field[];
  defaults: AlertParams;
  condition: (params: AlertParams) => string;
}

const number = (key: string, label: string, step?: number): Field => ({ key, label, type: "number", ...(step ? { step } : {}) });
const direction = (...options: string[]): Field => ({ key: "dir", label: "Direction", type: "select", options });
const any = () => direction("any", "up", "down");
const side = () => direction("above", "below");
const windowMin = () => number("window_min", "Window (min)");
const barMin = () => number("tf_min", "Bar (min)");
// parameters are written as the plain numbers or words they are
const v = (params: AlertParams, key: string) => String(params[key] ?? "");

export const ALERT_KINDS: readonly AlertKind[] = [
  { kind: "price_above", label: "Price crosses above", fields: [number("price", "Price", 0.01)], defaults: { price: 0 },
    condition: (p) => `price ↑ ${v(p, "price")}` },
  { kind: "price_below", label: "Price crosses below", fields: [number("price", "Price", 0.01)], defaults: { price: 0 },
    condition: (p) => `price ↓ ${v(p, "price")}` },
  { kind: "pct_change", label: "% change over window", fields: [number("pct", "Percent", 0.1), windowMin(), any()],
    defaults: { pct: 2, window_min: 60, dir: "any" },
    condition: (p) => `${v(p, "dir")} ${v(p, "pct")}% / ${v(p, "window_min")}m` },
  { kind: "delta_window", label: "Delta (CVD) over window", fields: [number("value", "USD threshold"), windowMin(), side()],
    defaults: { value: 5000000, window_min: 15, dir: "above" },
    condition: (p) => `Δ ${v(p, "dir")} $${v(p, "value")} / ${v(p, "window_min")}m` },
  { kind: "cvd_session", label: "Session CVD level", fields: [number("value", "USD level"), side()],
    defaults: { value: 20000000, dir: "above" },
    condition: (p) => `session CVD ${v(p, "dir")} $${v(p, "value")}` },
  { kind: "oi_spike", label: "Open-interest spike", fields: [number("pct", "Percent", 0.1), windowMin(), any()],
    defaults: { pct: 3, window_min: 60, dir: "any" },
    condition: (p) => `OI ${v(p, "dir")} ${v(p, "pct")}% / ${v(p, "window_min")}m` },
  { kind: "funding_above", label: "Funding above", fields: [number("rate", "% per 8h", 0.001)], defaults: { rate: 0.05 },
    condition: (p) => `funding ≥ ${v(p, "rate")}%/8h` },
  { kind: "funding_below", label: "Funding below", fields: [number("rate", "% per 8h", 0.001)], defaults: { rate: -0.02 },
    condition: (p) => `funding ≤ ${v(p, "rate")}%/8h` },
  { kind: "whale", label: "Whale print", fields: [number("notional", "Single trade USD")], defaults: { notional: 1000000 },
    condition: (p) => `print ≥ $${v(p, "notional")}` },
  { kind: "bar_delta", label: "Large bar delta", fields: [barMin(), number("value", "|Δ| USD"), any()],
    defaults: { tf_min: 5, value: 3000000, dir: "any" },
    condition: (p) => `${v(p, "tf_min")}m bar Δ ${v(p, "dir")} $${v(p, "value")}` },
  { kind: "imbalance", label: "Footprint imbalance",
    fields: [barMin(), number("ratio", "Ratio (x:1)", 0.5), number("min_vol", "Min volume (base)", 0.1)],
    defaults: { tf_min: 5, ratio: 4, min_vol: 5 },
    condition: (p) => `${v(p, "tf_min")}m imbalance ${v(p, "ratio")}:1 ≥ ${v(p, "min_vol")}` },
];

export const kindOf = (kind: string): AlertKind | undefined => ALERT_KINDS.find((entry) => entry.kind === kind);

export const isPriceKind = (kind: string) => kind === "price_above" || kind === "price_below";

// A kind the table lacks is listed by its raw name with no condition.
export function kindLabel(alert: AlertDef): string {
  return kindOf(alert.kind)?.label ?? alert.kind;
}

export function conditionText(alert: AlertDef): string {
  return kindOf(alert.kind)?.condition(alert.params ?? {}) ?? "";
}

export function kindDefaults(kind: string): AlertParams {
  return { ...(kindOf(kind)?.defaults ?? {}) };
}

export function newAlert(symbol: string, kind: string, params: AlertParams = {}): AlertDef {
  return {
    id: newId("al"), symbol: symbol.toUpperCase(), kind, enabled: true, once: true, cooldown_s: 60,
    params: { ...kindDefaults(kind), ...params }, note: "", last_fired: 0, fired_count: 0,
  };
}
