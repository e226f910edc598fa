// The trades the fake exchanges sent, as they logged them, and the sums the test computes from them on its
// own: per source (count, size, notional) and the footprint cells of one-minute bars.
import { readFileSync } from "node:fs";
import { venueNames } from "../../src/transport/venues";

export interface StreamedTrade {
  venue: string;
  market: "perp" | "spot";
  symbol: string;
  id: string | number;
  price: number | string;
  qty: number | string;
  is_buyer_maker: boolean;
  time_ms: number;
  gap?: boolean; // made in a gap: never streamed, only in the venue's trade history
}

// One trade as the store keeps it: source number, time, price, size, side (1: the taker sold).
export interface TradeRow {
  src: number;
  ts: number;
  px: number;
  sz: number;
  side: number;
}

export function sourceOf(venue: string, market: string): number {
  const index = venueNames.indexOf(venue as (typeof venueNames)[number]);
  if (index < 0) throw new Error(`unknown venue "${venue}" in the streamed trades`);
  return index * 2 + (market === "spot" ? 1 : 0);
}

// Every line of DIR/streamed_trades.jsonl for `symbol`, as store rows (only the gap's when `gapOnly`); a
// torn last line (still being written) is left for the next read.
export function readStreamed(path: string, symbol: string, gapOnly = false): TradeRow[] {
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch {
    return [];
  }
  const lines = text.split("\n");
  if (!text.endsWith("\n")) lines.pop();
  return lines
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line) as StreamedTrade)
    .filter((trade) => trade.symbol === symbol && (!gapOnly || trade.gap === true))
    .map((trade) => ({
      src: sourceOf(trade.venue, trade.market),
      ts: trade.time_ms,
      px: Number(trade.price),
      sz: Number(trade.qty),
      side: trade.is_buyer_maker ? 1 : 0,
    }));
}

export interface SourceSums {
  count: number;
  size: number;
  notional: number;
  buys: number;
}

export function sumsBySource(rows: TradeRow[]): Map<number, SourceSums> {
  const sums = new Map<number, SourceSums>();
  for (const row of rows) {
    const sum = sums.get(row.src) ?? { count: 0, size: 0, notional: 0, buys: 0 };
    sum.count++;
    sum.size += row.sz;
    sum.notional += row.px * row.sz;
    sum.buys += row.side === 0 ? 1 : 0;
    sums.set(row.src, sum);
  }
  return sums;
}

// A trade's identity for duplicate and loss checks: stored ids differ from venue ids on some venues, the
// time, price, size and side do not. Twelve digits absorb a contract size's rounding.
export const tradeKey = (row: TradeRow) =>
  [row.src, row.ts, Number(row.px.toPrecision(12)), Number(row.sz.toPrecision(12)), row.side].join("|");

// Stored and streamed trades as multisets of identities: how many are missing, extra or doubled, and a few
// of them for the failure's reader.
export function compareTrades(have: TradeRow[], sent: TradeRow[]) {
  const count = (rows: TradeRow[]) => {
    const counts = new Map<string, number>();
    for (const row of rows) counts.set(tradeKey(row), (counts.get(tradeKey(row)) ?? 0) + 1);
    return counts;
  };
  const got = count(have);
  const want = count(sent);
  const missing = [...want.keys()].filter((key) => !got.has(key));
  const extra = [...got.keys()].filter((key) => !want.has(key));
  const doubled = [...got].filter(([key, n]) => want.has(key) && n > want.get(key)!).map(([key]) => key);
  return { missing: missing.length, extra: extra.length, doubled: doubled.length, examples: [...missing, ...extra, ...doubled].slice(0, 6) };
}

export const allOnce = { missing: 0, extra: 0, doubled: 0, examples: [] };

// Cells of one-minute bars at one tick a row over every source: bar open → row → [bid (taker sold), ask].
export function minuteCells(rows: TradeRow[], tick: number): Map<number, Map<number, [number, number]>> {
  const bars = new Map<number, Map<number, [number, number]>>();
  for (const row of rows) {
    const open = row.ts - (((row.ts % 60_000) + 60_000) % 60_000);
    const cells = bars.get(open) ?? new Map<number, [number, number]>();
    const at = Math.round(row.px / tick);
    const cell = cells.get(at) ?? [0, 0];
    cell[row.side === 1 ? 0 : 1] += row.sz;
    cells.set(at, cell);
    bars.set(open, cells);
  }
  return bars;
}
