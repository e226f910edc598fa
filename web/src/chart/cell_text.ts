// Numbers inside footprint cells: as short as they can be.
export function fmtCell(value: number): string {
  if (value >= 1000000) return `${Number((value / 1000000).toFixed(1))}M`;
  if (value >= 1000) return `${Math.round(value / 1000)}K`;
  return String(Math.round(value));
}
