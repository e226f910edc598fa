// The timeframes the top bar offers and the custom ones a user types, in minutes (fractions below one).

export const offeredTimeframes: ReadonlyArray<[minutes: number, label: string]> = [
  [5 / 60, "5s"], [15 / 60, "15s"], [30 / 60, "30s"], [1, "1m"], [3, "3m"], [5, "5m"], [10, "10m"], [15, "15m"],
  [30, "30m"], [60, "1h"], [240, "4h"], [1440, "1d"], [10080, "1W"],
];

export const invalidTimeframeText = "Invalid timeframe — try 45s, 7, 90, 2h, 3d, 1w";

const unitMinutes: Record<string, number> = { m: 1, h: 60, d: 1440, w: 10080 };
const maxSeconds = 72000;
const maxMinutes = 20160;

// Seconds count only below a minute or in whole minutes, since candles below a minute come from ticks
// and above it from minute bins.
export function parseTimeframe(text: string): number | undefined {
  const match = /^(\d+)\s*([smhdw]?)$/.exec(text.trim().toLowerCase());
  if (!match) return undefined;
  const count = Number(match[1]);
  const unit = match[2] || "m";
  if (unit === "s") {
    const valid = (count >= 1 && count <= 59) || (count > 0 && count % 60 === 0 && count <= maxSeconds);
    return valid ? count / 60 : undefined;
  }
  const minutes = count * unitMinutes[unit];
  return minutes >= 1 && minutes <= maxMinutes ? minutes : undefined;
}
