// The number and time texts every card shows.

export type Maybe = number | null | undefined;

const missing = (value: Maybe): value is null | undefined => value === null || value === undefined || Number.isNaN(value);

export function fmtMoney(value: Maybe): string {
  if (missing(value)) return "N/A";
  const size = Math.abs(value);
  if (size >= 1e9) return `$${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `$${(value / 1e6).toFixed(2)}M`;
  if (size >= 1e3) return `$${(value / 1e3).toFixed(1)}K`;
  return `$${value.toFixed(2)}`;
}

export function fmtPct(value: Maybe, digits = 2): string {
  if (missing(value)) return "N/A";
  return `${value >= 0 ? "+" : ""}${value.toFixed(digits)}%`;
}

export function fmtRatio(value: Maybe): string {
  return missing(value) ? "N/A" : `${value.toFixed(2)}x`;
}

export function fmtPrice(value: Maybe): string {
  if (missing(value)) return "N/A";
  if (value >= 1) return `$${value.toLocaleString(undefined, { maximumFractionDigits: 4 })}`;
  return `$${value.toLocaleString(undefined, { maximumSignificantDigits: 4 })}`;
}

export function signClass(value: Maybe): string {
  if (missing(value)) return "";
  return value >= 0 ? "tl-up" : "tl-down";
}

const two = (value: number) => String(value).padStart(2, "0");

// The clock of `ts` in the user's zone; a day other than today adds its date.
export function fmtClock(ts: number, tz: string, now = Date.now()): string {
  const when = new Date(ts);
  try {
    const format = new Intl.DateTimeFormat("en-GB", {
      hour: "2-digit", minute: "2-digit", hourCycle: "h23", day: "2-digit", month: "short", year: "numeric",
      timeZone: tz === "local" ? undefined : tz,
    });
    const parts = format.formatToParts(when);
    const part = (type: string) => parts.find((item) => item.type === type)?.value ?? "";
    const clock = `${part("hour")}:${part("minute")}`;
    // "Today" is the day in the zone the clock is shown in, not the machine's.
    const day = (from: Intl.DateTimeFormatPart[]) => from.filter((item) => ["day", "month", "year"].includes(item.type)).map((item) => item.value).join(" ");
    return day(parts) === day(format.formatToParts(new Date(now))) ? clock : `${part("day")} ${part("month")} ${clock}`;
  } catch {
    return `${two(when.getUTCHours())}:${two(when.getUTCMinutes())}`;
  }
}

// Whole units, truncated; a time in the future is "now".
export function fmtAge(ts: number, now = Date.now()): string {
  const seconds = (now - ts) / 1000;
  if (seconds < 60) return "now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86400)}d ago`;
}
