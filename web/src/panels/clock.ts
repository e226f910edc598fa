// Hours, minutes and seconds in the page's time zone ("local" is the browser's); a zone the browser
// refuses falls back to UTC.
const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterFor(tz: string): Intl.DateTimeFormat | null {
  if (!formatters.has(tz)) {
    try {
      formatters.set(tz, new Intl.DateTimeFormat("en-GB", {
        hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false, timeZone: tz === "local" ? undefined : tz,
      }));
    } catch {
      formatters.set(tz, null);
    }
  }
  return formatters.get(tz) ?? null;
}

export function timeOfDay(ms: number, tz: string, utcSuffix = ""): string {
  const formatter = formatterFor(tz);
  return formatter ? formatter.format(ms) : new Date(ms).toISOString().slice(11, 19) + utcSuffix;
}
