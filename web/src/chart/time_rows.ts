// Rows kept in time order by their first field, looked up by binary search.
type TimedRow = readonly [number, ...unknown[]];

// The first row at or after time t.
export function firstAtOrAfter(rows: readonly TimedRow[], t: number): number {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid][0] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Puts a row in its place by time, after the rows of the same time; live rows nearly always belong at the end.
export function insertByTime<T extends TimedRow>(rows: T[], row: T): void {
  const last = rows[rows.length - 1];
  if (!last || last[0] <= row[0]) rows.push(row);
  else rows.splice(firstAtOrAfter(rows, row[0] + 1), 0, row);
}
