// How the market-data panel writes the back end's statistics catalogue.
import { fmtNum } from "../shell/format";

export interface StatsRow {
  key: string;
  label: string;
  value: number | null;
  unit: string;
  tag: string;
  note: string;
}

export interface StatsAnswer {
  symbol: string;
  ts: number;
  class?: string;
  stress: { score: number; label: string; components: Array<{ name: string; weight: number; score: number; desc: string }> };
  narrative: Array<{ tone: string; text: string }>;
  rows: StatsRow[];
  baseline_ok: boolean;
  // Why the CoinGecko baseline is missing, as the back end saw it; empty when it did not say.
  baseline_error: string;
}

const text = (value: unknown) => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const objects = (value: unknown): Array<Record<string, unknown>> =>
  Array.isArray(value) ? value.filter((item) => typeof item === "object" && item !== null) : [];

// The catalogue comes from several outside sources through the back end: anything missing reads as empty.
export function readStats(raw: unknown): StatsAnswer {
  const body = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const stress = (typeof body.stress === "object" && body.stress !== null ? body.stress : {}) as Record<string, unknown>;
  return {
    symbol: text(body.symbol),
    ts: number(body.ts) ?? 0,
    ...(typeof body.class === "string" && body.class && body.class !== "crypto" ? { class: body.class } : {}),
    stress: {
      score: number(stress.score) ?? 0,
      label: text(stress.label),
      components: objects(stress.components).map((item) => ({
        name: text(item.name), weight: number(item.weight) ?? 0, score: number(item.score) ?? 0, desc: text(item.desc),
      })),
    },
    narrative: objects(body.narrative).map((item) => ({ tone: text(item.tone), text: text(item.text) })),
    rows: objects(body.rows).map((item) => ({
      key: text(item.key), label: text(item.label), value: number(item.value), unit: text(item.unit), tag: text(item.tag), note: text(item.note),
    })),
    baseline_ok: body.baseline_ok === true,
    baseline_error: text(body.baseline_error),
  };
}

export function metricText(value: number | null, unit: string): string {
  if (value === null || !Number.isFinite(value)) return "n/a";
  const size = Math.abs(value);
  switch (unit) {
    case "usd":
      return `$${fmtNum(value, 2)}`;
    case "%":
      return `${value.toFixed(size > 0 && size < 0.1 ? 4 : 2)}%`;
    case "x":
      return `${value.toFixed(2)}×`;
    case "ln":
      return value.toFixed(3);
    default:
      return value.toFixed(size < 100 ? 2 : 0);
  }
}

// Changes are coloured by their sign; a missing one counts as 0.
export function changeTone(row: StatsRow): "up" | "down" | "" {
  if (!/change/i.test(row.label) && row.key !== "chg24" && row.key !== "ath_chg") return "";
  return (row.value ?? 0) >= 0 ? "up" : "down";
}
