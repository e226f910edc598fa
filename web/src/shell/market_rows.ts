// The market list as the picker and the watchlist see it: rows read from `list_markets`, market caps by
// base asset, the picker's categories and sorts, and the figures' texts.
import type { Invoke } from "../transport/api";
import { shellHooks } from "./hooks";
import { noteSymbolClasses, symbolDisplayName } from "./symbols";

export interface MarketRow {
  symbol: string;
  base: string;
  venue: string;
  class: string;
  price: number;
  change: number;
  volume: number;
  trades?: number;
  name: string;
  mcap?: number;
}

const finite = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

// The list comes from the venues through the back end: entries without a symbol are dropped, missing
// figures read as 0.
export function readMarkets(raw: unknown): MarketRow[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((item): MarketRow[] => {
    if (typeof item !== "object" || item === null || typeof item.symbol !== "string" || item.symbol === "") return [];
    const symbol = item.symbol as string;
    const trades = finite(item.trades);
    return [{
      symbol,
      base: typeof item.base === "string" && item.base ? item.base : symbol.replace(/USDT$/, ""),
      venue: typeof item.venue === "string" && item.venue ? item.venue : "binance",
      class: typeof item.class === "string" && item.class ? item.class : "crypto",
      price: finite(item.price) ?? 0,
      change: finite(item.change) ?? 0,
      volume: finite(item.volume) ?? 0,
      ...(trades === undefined ? {} : { trades }),
      name: "",
    }];
  });
}

// The names follow the classes the caller noted first.
export function nameRows(rows: MarketRow[]): void {
  for (const row of rows) row.name = symbolDisplayName(row.symbol);
}

// A fresh market list: the classes it names are learned first, then its rows are named; the top bar shows
// the names of what it learned.
export async function fetchMarkets(invoke: Invoke): Promise<MarketRow[]> {
  const rows = readMarkets(await invoke("list_markets"));
  const changed = noteSymbolClasses(rows);
  nameRows(rows);
  if (changed) shellHooks.refreshTopbar?.();
  return rows;
}

// Contract bases carry a multiplier ("1000PEPE", "1MBABYDOGE"); the cap list knows the coin.
export function capBase(base: string): string {
  const upper = base.toUpperCase();
  const prefix = /^(1000000|10000|1000|1M)(?=[A-Z])/.exec(upper);
  return prefix ? upper.slice(prefix[0].length) : upper;
}

// Crypto rows take the map's cap of their coin, else keep what they had.
export function applyCaps(rows: MarketRow[], caps: Readonly<Record<string, number>>, previous?: ReadonlyMap<string, number>): void {
  for (const row of rows) {
    if (row.class !== "crypto") continue;
    const cap = finite(caps[capBase(row.base)]) ?? previous?.get(row.symbol);
    if (cap === undefined) delete row.mcap;
    else row.mcap = cap;
  }
}

export const marketCategories: ReadonlyArray<{ id: string; label: string; classes?: readonly string[] }> = [
  { id: "all", label: "All" },
  { id: "crypto", label: "Crypto", classes: ["crypto"] },
  { id: "commodity", label: "Commodities", classes: ["commodity"] },
  { id: "stock", label: "Stocks", classes: ["stock"] },
  { id: "etf", label: "ETFs & indices", classes: ["etf", "index"] },
  { id: "other", label: "FX & pre-IPO", classes: ["fx", "preipo"] },
];

type SortField = "volume" | "mcap" | "change";

export const marketSorts: ReadonlyArray<{ id: string; label: string; field: SortField; descending: boolean }> = [
  { id: "vol_desc", label: "24H volume · highest", field: "volume", descending: true },
  { id: "vol_asc", label: "24H volume · lowest", field: "volume", descending: false },
  { id: "mc_desc", label: "Market cap · highest", field: "mcap", descending: true },
  { id: "mc_asc", label: "Market cap · lowest", field: "mcap", descending: false },
  { id: "ch_desc", label: "24H change · highest", field: "change", descending: true },
  { id: "ch_asc", label: "24H change · lowest", field: "change", descending: false },
];

export const isCapSort = (sortId: string) => marketSorts.find((sort) => sort.id === sortId)?.field === "mcap";

export function cleanQuery(text: string): string {
  return text.trim().toUpperCase().replace("/", "");
}

// What Enter picks when nothing matches: the typed coin against USDT unless a quote is given.
export function typedSymbol(text: string): string {
  const query = cleanQuery(text);
  return /(USDT|USDC|USD|BUSD)$/.test(query) ? query : `${query}USDT`;
}

// The rows of the category that match the query, favourites first, then (with a query) the bases that
// begin with it, then by the sort; a missing cap goes last either way. Each key is computed once a row,
// so a keystroke over thousands of rows costs about one plain sort.
export function pickerRows(
  rows: readonly MarketRow[],
  options: { query: string; category: string; sort: string; favourites: ReadonlySet<string> },
): MarketRow[] {
  const query = cleanQuery(options.query);
  const classes = marketCategories.find((category) => category.id === options.category)?.classes;
  const sort = marketSorts.find((candidate) => candidate.id === options.sort) ?? marketSorts[0];
  const sign = sort.descending ? -1 : 1;
  const keyed: Array<{ row: MarketRow; rank: number; value: number }> = [];
  for (const row of rows) {
    if (classes && !classes.includes(row.class)) continue;
    if (query && !row.symbol.includes(query) && !row.base.toUpperCase().includes(query) && !row.name.toUpperCase().includes(query)) continue;
    const fav = options.favourites.has(row.symbol) ? 0 : 2;
    const prefix = query && row.base.toUpperCase().startsWith(query) ? 0 : 1;
    const raw = row[sort.field];
    const missing = raw === undefined || !Number.isFinite(raw);
    keyed.push({ row, rank: fav + prefix, value: missing ? Infinity : sign * raw });
  }
  // Two missing values subtract to NaN: equal.
  keyed.sort((a, b) => a.rank - b.rank || a.value - b.value || 0);
  return keyed.map((entry) => entry.row);
}

export function priceText(price: number): string {
  if (!Number.isFinite(price)) return "—";
  const size = Math.abs(price);
  if (size >= 1000) return price.toFixed(1);
  if (size >= 1) return price.toFixed(3);
  return price.toPrecision(3);
}

export function changeText(change: number): string {
  return `${change >= 0 ? "+" : ""}${change.toFixed(2)}%`;
}

export function usdtForm(symbol: string): string {
  return symbol.replace(/USDT$/, "/USDT");
}
