// The market board's snapshot and the pure choices made from it: the board cards' rows, the ticker search
// and the "Moving now" chips.

// symbol, last price, 24 h change %, 24 h quote volume, funding rate, next funding ms, interval h, TradFi
export type BoardRow = [string, number | null, number | null, number | null, number | null, number | null, number | null, boolean];

export interface BoardSnapshot {
  ts: number;
  rows: BoardRow[];
  connected: boolean;
}

export const col = { symbol: 0, price: 1, change: 2, volume: 3, funding: 4, nextFunding: 5, interval: 6, tradfi: 7 } as const;

export interface BoardFilter {
  rows: number;
  minVol: number;
  tradfi: boolean;
}

const num = (value: number | null) => value ?? 0;

export function boardRows(type: string, rows: BoardRow[], filter: BoardFilter): BoardRow[] {
  let kept = rows.filter((row) => num(row[col.volume]) >= filter.minVol && (filter.tradfi || !row[col.tradfi]));
  if (type === "funding") {
    kept = kept.filter((row) => num(row[col.nextFunding]) > 0);
    kept.sort((a, b) => Math.abs(num(b[col.funding])) - Math.abs(num(a[col.funding])));
  } else if (type === "losers") {
    // A loser is down and a gainer up: on a day when everything rose, the losers' list is empty, not the
    // risers that rose least.
    kept = kept.filter((row) => num(row[col.change]) < 0);
    kept.sort((a, b) => num(a[col.change]) - num(b[col.change]));
  } else {
    kept = kept.filter((row) => num(row[col.change]) > 0);
    kept.sort((a, b) => num(b[col.change]) - num(a[col.change]));
  }
  return kept.slice(0, filter.rows);
}

export function fundingText(rate: number | null, hours: number | null): string {
  const value = num(rate) * 100;
  return `${value >= 0 ? "+" : ""}${value.toFixed(4)}% /${hours || 8}h`;
}

export function cleanTicker(text: string): string {
  return text.trim().toUpperCase().replace(/^\$/, "").replace(/[^A-Z0-9]/g, "");
}

// The market a typed ticker names: the first candidate the board knows, else the first candidate.
export function resolveTicker(cleaned: string, known: ReadonlySet<string>): string | undefined {
  if (!cleaned) return undefined;
  const candidates = /(USDT|USDC)$/.test(cleaned) ? [cleaned] : [`${cleaned}USDT`, `1000${cleaned}USDT`, `${cleaned}USDC`];
  if (known.size === 0) return candidates[0];
  return candidates.find((symbol) => known.has(symbol));
}

const movingMinVolume = 20_000_000;
const movingChips = 8;

export function movingNow(rows: BoardRow[]): BoardRow[] {
  return rows
    .filter((row) => !row[col.tradfi] && num(row[col.volume]) >= movingMinVolume)
    .sort((a, b) => Math.abs(num(b[col.change])) - Math.abs(num(a[col.change])))
    .slice(0, movingChips);
}
