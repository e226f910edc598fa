// Time texts of the crosshair, the legend and the time axis, in the UI's time zone, 24-hour clock.

export interface TimeFormats {
  crosshair: (seconds: number) => string;
  tickMark: (seconds: number, markType: number) => string;
}

// Lightweight Charts' mark types for time-of-day marks
const timeMarks = new Set([3, 4]);

function zoneOf(tz: string): string | undefined {
  if (tz === "local" || tz === "") return undefined;
  try {
    new Intl.DateTimeFormat("en-GB", { timeZone: tz });
    return tz;
  } catch {
    return undefined;
  }
}

export function makeTimeFormats(tz: string, subMinute: boolean): TimeFormats {
  const timeZone = zoneOf(tz);
  const clock = new Intl.DateTimeFormat("en-GB", {
    timeZone, hour: "2-digit", minute: "2-digit", ...(subMinute ? { second: "2-digit" } : {}), hourCycle: "h23",
  });
  const date = new Intl.DateTimeFormat("en-GB", { timeZone, weekday: "short", day: "2-digit", month: "short", year: "2-digit" });
  const dayMonth = new Intl.DateTimeFormat("en-GB", { timeZone, day: "2-digit", month: "short" });
  const part = (parts: Intl.DateTimeFormatPart[], type: string) => parts.find((item) => item.type === type)?.value ?? "";
  return {
    crosshair: (seconds) => {
      const parts = date.formatToParts(seconds * 1000);
      const day = `${part(parts, "weekday")} ${part(parts, "day")} ${part(parts, "month")} '${part(parts, "year")}`;
      return `${day}  ${clock.format(seconds * 1000)}`;
    },
    tickMark: (seconds, markType) => (timeMarks.has(markType) ? clock : dayMonth).format(seconds * 1000),
  };
}
