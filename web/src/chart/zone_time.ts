// Wall-clock time in a named zone for the session boxes: the zone's offset at an instant and the instant of
// a local date and time, daylight saving included.

const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterOf(zone: string): Intl.DateTimeFormat | null {
  if (formatters.has(zone)) return formatters.get(zone)!;
  let made: Intl.DateTimeFormat | null = null;
  try {
    made = new Intl.DateTimeFormat("en-US", {
      timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric",
      hour: "numeric", minute: "numeric", second: "numeric",
    });
  } catch {
    // a zone this browser does not know counts as UTC
  }
  formatters.set(zone, made);
  return made;
}

// The zone's wall clock minus UTC at `instant`, in ms; 0 for UTC, an empty or an unknown zone.
export function zoneOffsetMs(zone: string, instant: number): number {
  if (!zone || zone === "UTC") return 0;
  const format = formatterOf(zone);
  if (!format || !Number.isFinite(instant)) return 0;
  const part: Record<string, number> = {};
  for (const { type, value } of format.formatToParts(instant)) part[type] = Number(value);
  const wall = Date.UTC(part.year, part.month - 1, part.day, part.hour % 24, part.minute, part.second);
  return wall - Math.floor(instant / 1000) * 1000;
}

// The instant at which the zone's clock shows `minute` minutes after midnight of the date (month from 1).
// The second offset is read at the first guess, which settles a date whose offset changes that day.
export function zonedTimeToUtc(zone: string, year: number, month: number, day: number, minute: number): number {
  const wall = Date.UTC(year, month - 1, day) + minute * 60000;
  const guess = wall - zoneOffsetMs(zone, wall);
  return wall - zoneOffsetMs(zone, guess);
}

const timeForm = /^(\d{1,2}):?(\d{2})?$/;

// "HH:MM" (also "H", "HHMM") as minutes after midnight, hours capped at 24; anything else is midnight.
export function sessionMinute(text: unknown): number {
  const match = timeForm.exec(String(text ?? "").trim());
  if (!match) return 0;
  return Math.min(24, Number(match[1])) * 60 + Number(match[2] ?? 0);
}

// The zone's calendar date at an instant.
export function zoneDate(zone: string, instant: number): { year: number; month: number; day: number } {
  const local = new Date(instant + zoneOffsetMs(zone, instant));
  return { year: local.getUTCFullYear(), month: local.getUTCMonth() + 1, day: local.getUTCDate() };
}
