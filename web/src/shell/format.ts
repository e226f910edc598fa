// Number and timeframe labels shared by every view.

const minutesPerWeek = 10080;
const minutesPerDay = 1440;
const minutesPerHour = 60;

export function tfLabel(minutes: number): string {
  if (minutes < 1) return `${Math.round(minutes * 60)}s`;
  if (minutes % minutesPerWeek === 0) return `${minutes / minutesPerWeek}W`;
  if (minutes % minutesPerDay === 0) return `${minutes / minutesPerDay}d`;
  if (minutes % minutesPerHour === 0) return `${minutes / minutesPerHour}h`;
  return `${minutes}m`;
}

export function fmtNum(value: number, digits = 2): string {
  const size = Math.abs(value);
  if (size >= 1e9) return `${(value / 1e9).toFixed(digits)}B`;
  if (size >= 1e6) return `${(value / 1e6).toFixed(digits)}M`;
  if (size >= 1e4) return `${(value / 1e3).toFixed(1)}K`;
  if (size >= 100) return value.toFixed(0);
  if (size >= 1) return value.toFixed(digits);
  return value.toFixed(Math.min(6, digits + 2));
}

export function fmtVol(value: number): string {
  const size = Math.abs(value);
  if (size >= 1e6) return `${(value / 1e6).toFixed(1)}M`;
  if (size >= 1e3) return `${(value / 1e3).toFixed(1)}K`;
  if (size >= 100) return value.toFixed(0);
  if (size >= 10) return value.toFixed(1);
  if (size >= 1) return value.toFixed(2);
  if (value === 0) return "0";
  return value.toFixed(3);
}

export function fmtBytes(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}
