// The replay's time form: real UTC dates, or in a blind session days counted from the session's base time,
// so the trader cannot tell when the replay happened.
const daySeconds = 86_400;

const pad2 = (value: number) => String(value).padStart(2, "0");
const clockOf = (date: Date) => `${pad2(date.getUTCHours())}:${pad2(date.getUTCMinutes())}`;
const shortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// Lightweight Charts' mark types for years, months and days; the rest are times of day.
const yearMark = 0;
const monthMark = 1;
const dayMark = 2;

export class BlindClock {
  constructor(
    readonly on = false,
    // seconds; the blind labels count days from it
    readonly base = 0,
  ) {}

  private dayText(seconds: number): string {
    const days = Math.floor((seconds - this.base) / daySeconds);
    return `D${days >= 0 ? "+" : ""}${days}`;
  }

  // A time in seconds as the replay shows it everywhere: "D+1 07:00" or "2024-03-05 07:00".
  label(seconds: number): string {
    const date = new Date(seconds * 1000);
    if (this.on) return `${this.dayText(seconds)} ${clockOf(date)}`;
    return `${date.toISOString().slice(0, 10)} ${clockOf(date)}`;
  }

  // The time axis: the day count for date marks in blind mode, else the UTC year, month or day; clock times
  // for the rest.
  tickMark(seconds: number, markType: number): string {
    const date = new Date(seconds * 1000);
    if (markType > dayMark) return clockOf(date);
    if (this.on) return this.dayText(seconds);
    if (markType === yearMark) return String(date.getUTCFullYear());
    if (markType === monthMark) return shortMonths[date.getUTCMonth()];
    return String(date.getUTCDate());
  }
}
