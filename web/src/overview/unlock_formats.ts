// The texts of token unlocks: amounts, values, shares of supply, distances in time and calendar dates.

export function fmtTokens(value: number): string {
  const size = Math.abs(value);
  if (size >= 1e9) return `${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `${(value / 1e6).toFixed(2)}M`;
  if (size >= 1e3) return `${(value / 1e3).toFixed(1)}K`;
  return value.toFixed(0);
}

export function fmtUnlockUsd(value: number): string {
  const size = Math.abs(value);
  if (size >= 1e9) return `$${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `$${(value / 1e6).toFixed(1)}M`;
  if (size >= 1e3) return `$${(value / 1e3).toFixed(0)}K`;
  return `$${value.toFixed(0)}`;
}

export const fmtShare = (pct: number) => (pct < 0.01 ? "<0.01%" : `${pct.toFixed(2)}%`);

// The colour of a share of supply: large ones red, notable ones gold, the rest the text colour.
export function shareColour(pct: number): string {
  if (pct >= 5) return "#f0646e";
  if (pct >= 1) return "#f0c05a";
  return "";
}

// A change with its sign and one decimal: "+2.5%", "-0.3%".
export const fmtSigned1 = (pct: number) => `${pct >= 0 ? "+" : ""}${pct.toFixed(1)}%`;

const minuteMs = 60_000;
const hourMs = 3_600_000;
const dayMs = 86_400_000;

export function fmtRelative(ts: number, now = Date.now()): string {
  const distance = Math.abs(ts - now);
  let text: string;
  if (distance < hourMs) text = `${Math.max(1, Math.floor(distance / minuteMs))}m`;
  else if (distance >= dayMs) text = `${Math.floor(distance / dayMs)}d ${Math.floor((distance % dayMs) / hourMs)}h`;
  else text = `${Math.floor(distance / hourMs)}h ${Math.floor((distance % hourMs) / minuteMs)}m`;
  return ts > now ? `in ${text}` : `${text} ago`;
}

// Written out rather than by Intl, whose British September is "Sept" in some versions.
const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export const fmtDayMonth = (ts: number) => `${new Date(ts).getUTCDate()} ${months[new Date(ts).getUTCMonth()]}`;

export const fmtCalendarDate = (ts: number) => `${fmtDayMonth(ts)} ${new Date(ts).getUTCFullYear()}`;

const two = (value: number) => String(value).padStart(2, "0");

export const utcClock = (ts: number) => `${two(new Date(ts).getUTCHours())}:${two(new Date(ts).getUTCMinutes())}`;

export const utcDateInput = (ts: number) => new Date(ts).toISOString().slice(0, 10);
