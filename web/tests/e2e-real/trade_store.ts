// The trades of the program's market store, read with the sqlite3 shell while the program runs (the store
// is in WAL mode, so a reader sees every committed batch and never blocks the writer).
import { execFileSync } from "node:child_process";
import type { TradeRow } from "./streamed_trades";

function query<T>(dbPath: string, sql: string): T[] {
  // Room for a bench's millions of rows.
  const text = execFileSync("sqlite3", ["-readonly", "-json", dbPath, sql], { encoding: "utf8", timeout: 20_000, maxBuffer: 1 << 30 });
  return text.trim() === "" ? [] : (JSON.parse(text) as T[]);
}

// Runs statements on the store, waiting up to 5 s for a running program's writer to let go of it.
export function changeStore(dbPath: string, sql: string): void {
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", dbPath, sql], { encoding: "utf8", timeout: 20_000 });
}

// The stored trades of one symbol; the symbol is the test's own constant, checked before it enters the text.
export function storedTrades(dbPath: string, symbol: string): TradeRow[] {
  if (!/^[A-Z0-9]+$/.test(symbol)) throw new Error(`not a symbol: ${symbol}`);
  // The table writes 1 for a taker buy, the opposite of the trade record's side.
  return query<TradeRow>(dbPath, `SELECT src, ts, px, sz, 1 - side AS side FROM trades WHERE sym = '${symbol}' ORDER BY src, ts`);
}

// How many trades the store holds: 0 while it is not made yet.
export function storedTradeCount(dbPath: string): number {
  try {
    return query<{ n: number }>(dbPath, "SELECT count(*) AS n FROM trades")[0]?.n ?? 0;
  } catch {
    return 0;
  }
}
