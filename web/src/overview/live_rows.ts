// What a live-feed event says, and which kinds a card shows.
import type { Row } from "./stores";
import { fmtMoney, fmtPct } from "./formats";

export const liveKinds: Array<{ kind: string; label: string }> = [
  { kind: "price", label: "Price" },
  { kind: "volume", label: "Volume" },
  { kind: "funding", label: "Funding" },
  { kind: "oi", label: "OI" },
  { kind: "ls", label: "Long/short" },
];

// The chip's kind toggled, unless it is the last one still shown.
export function toggleKind(shown: string[], kind: string): string[] {
  if (!shown.includes(kind)) return liveKinds.map((entry) => entry.kind).filter((k) => k === kind || shown.includes(k));
  return shown.length > 1 ? shown.filter((k) => k !== kind) : shown;
}

export function describeLive(event: Row): { text: string; cls: string } {
  const value = Number(event.value ?? 0);
  const bySign = value >= 0 ? "tl-up" : "tl-down";
  switch (event.kind) {
    case "price":
      return { text: `${fmtPct(value)} in ${String(event.window ?? "")}`, cls: bySign };
    case "volume":
      return { text: `${value.toFixed(value >= 100 ? 0 : 1)}× volume in 1m (${fmtMoney(Number(event.extra))})`, cls: "tl-accent" };
    case "funding":
      return { text: `funding ${value >= 0 ? "+" : ""}${value.toFixed(3)}% /${Number(event.extra) || 8}h`, cls: bySign };
    case "oi":
      return { text: `OI ${fmtPct(value)} in 5m (${fmtMoney(Number(event.extra))})`, cls: bySign };
    default:
      return { text: `long/short ${value.toFixed(2)} · ${value >= 1 ? "crowded long" : "crowded short"}`, cls: value >= 1 ? "tl-up" : "tl-down" };
  }
}
