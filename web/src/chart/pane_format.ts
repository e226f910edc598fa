// Number texts of the panes: price-axis labels, legend values and the volume row.
import { hasTakerVolume, type ChartCandle } from "./candles";

// Four significant digits, trailing zeros dropped: an axis whose labels lie a thousandth of their size apart
// (open interest at 1.119B, 1.121B, 1.123B) still reads each one apart.
const shortened = (value: number) => String(Number(value.toPrecision(4)));

// Axis labels: thousands, millions and billions shortened.
export function shortPrice(value: number): string {
  const size = Math.abs(value);
  if (size >= 1e9) return `${shortened(value / 1e9)}B`;
  if (size >= 1e6) return `${shortened(value / 1e6)}M`;
  if (size >= 1e3) return `${shortened(value / 1e3)}K`;
  return value.toFixed(2);
}

// A pane's price-axis labels: funding and net positioning keep their series' percent form, which the
// chart-wide shortened labels would replace ("0.01" for a 0.0100% funding rate).
export function paneAxisLabel(kind: string): (value: number) => string {
  if (kind === "funding") return (value) => `${value.toFixed(4)}%`;
  if (kind === "netpos") return (value) => `${value.toFixed(2)}%`;
  return shortPrice;
}

export type ValueStyle = "percent2" | "percent4" | "plain";

export function legendValue(value: number | null | undefined, style: ValueStyle = "plain"): string {
  if (value === null || value === undefined || Number.isNaN(value)) return "—";
  if (style === "percent2") return `${value.toFixed(2)}%`;
  if (style === "percent4") return `${value.toFixed(4)}%`;
  const size = Math.abs(value);
  if (size >= 1e9) return `${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `${(value / 1e6).toFixed(2)}M`;
  if (size >= 1e4) return `${(value / 1e3).toFixed(2)}K`;
  if (size >= 100) return value.toFixed(1);
  return value.toFixed(3);
}

// The last value of a main-chart CVD line in the indicator legend.
export function cvdValueText(value: number | null | undefined): string {
  if (value === null || value === undefined || Number.isNaN(value)) return "—";
  const size = Math.abs(value);
  if (size >= 1e9) return `${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `${(value / 1e6).toFixed(2)}M`;
  if (size >= 1e3) return `${(value / 1e3).toFixed(1)}K`;
  return value.toFixed(2);
}

function volNumber(value: number): string {
  const size = Math.abs(value);
  if (size >= 1000) return `${(value / 1000).toFixed(2)}K`;
  return size < 10 ? value.toFixed(2) : value.toFixed(0);
}

export interface VolPart {
  letter: "T" | "B" | "S" | "D";
  text: string;
  // theme colour of the letter
  tone: "dim" | "up" | "down";
}

// Total, taker buy, taker sell and their difference of one candle; without taker volume only the total.
export function volumeParts(candle: Pick<ChartCandle, "volume" | "tb" | "counted">): VolPart[] {
  const { volume, tb } = candle;
  const sell = volume - tb;
  const delta = tb - sell;
  const known = hasTakerVolume(candle);
  return [
    { letter: "T", text: volNumber(volume), tone: "dim" },
    { letter: "B", text: known ? volNumber(tb) : "—", tone: "up" },
    { letter: "S", text: known ? volNumber(sell) : "—", tone: "down" },
    { letter: "D", text: known ? volNumber(delta) : "—", tone: !known ? "dim" : delta < 0 ? "down" : "up" },
  ];
}
