// The watchlist's pure parts: which symbols it lists and in what order, each symbol's stream status, the
// heatmap's tiles and the stream-health cells of a venue.
import type { MarketRow } from "../shell/market_rows";
import type { StreamHealth } from "../shell/status_bar";

export const watchColumns: ReadonlyArray<{ id: string; label: string }> = [
  { id: "price", label: "Price" }, { id: "change", label: "24H %" }, { id: "volume", label: "24H Vol" }, { id: "trades", label: "24H Trades" },
];

export interface WatchSort {
  key: string;
  ascending: boolean;
}

// Favourites first, then the tabs' symbols, each once.
export function listedSymbols(favourites: readonly string[], tabSymbols: readonly string[]): string[] {
  return [...new Set([...favourites, ...tabSymbols])];
}

export function nextWatchSort(current: WatchSort, clicked: string): WatchSort {
  if (clicked === current.key) return { key: clicked, ascending: !current.ascending };
  return { key: clicked, ascending: clicked === "symbol" };
}

const columnValue = (row: MarketRow | undefined, key: string): number => {
  const value = row?.[key as "price" | "change" | "volume" | "trades"];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
};

export function orderWatch(symbols: readonly string[], markets: ReadonlyMap<string, MarketRow>, sort: WatchSort): string[] {
  const ordered = [...symbols].sort((a, b) =>
    sort.key === "symbol" ? a.localeCompare(b) : columnValue(markets.get(a), sort.key) - columnValue(markets.get(b), sort.key));
  return sort.ascending ? ordered : ordered.reverse();
}

export type WatchStatus = "stale" | "reconnecting" | "live" | "connecting";

export function symbolStatus(streams: ReadonlyArray<Pick<StreamHealth, "symbol" | "state">> | undefined, symbol: string): WatchStatus {
  const mine = (streams ?? []).filter((stream) => stream.symbol === symbol);
  if (mine.some((stream) => stream.state === "stale")) return "stale";
  if (mine.some((stream) => ["reconnecting", "connecting", "backfilling"].includes(stream.state))) return "reconnecting";
  return mine.length > 0 ? "live" : "connecting";
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Tile<T> {
  item: T;
  rect: Rect;
}

// Splits the box in the ratio of the leading tiles' weight to the rest, along its longer side, and
// lays out each part the same way. The items come heaviest first.
export function layoutTiles<T>(items: ReadonlyArray<{ item: T; weight: number }>, box: Rect): Array<Tile<T>> {
  if (items.length === 0) return [];
  if (items.length === 1) return [{ item: items[0].item, rect: box }];
  const total = items.reduce((sum, entry) => sum + entry.weight, 0);
  let lead = 1;
  let running = items[0].weight;
  while (lead < items.length - 1 && running + items[lead].weight < total / 2) running += items[lead++].weight;
  const share = total > 0 ? running / total : lead / items.length;
  const [first, second]: [Rect, Rect] = box.w >= box.h
    ? [{ ...box, w: box.w * share }, { ...box, x: box.x + box.w * share, w: box.w * (1 - share) }]
    : [{ ...box, h: box.h * share }, { ...box, y: box.y + box.h * share, h: box.h * (1 - share) }];
  return [...layoutTiles(items.slice(0, lead), first), ...layoutTiles(items.slice(lead), second)];
}

export function tileColour(change: number): string {
  const alpha = Math.min(1, 0.25 + Math.abs(change) / 6);
  return change >= 0 ? `rgba(46, 189, 133, ${alpha})` : `rgba(246, 70, 93, ${alpha})`;
}

export const tileFontPx = (w: number, h: number) => Math.max(11, Math.min(22, Math.min(w, h) / 6));

export interface HealthStream {
  src: number;
  symbol: string;
  state: string;
  trades: number;
  reconnects: number;
  backfilled: number;
  note: string;
}

// One cell a source: the stream's state (its trade count when live) or none.
export function healthCell(streams: readonly HealthStream[], symbol: string, src: number): { text: string; state: string; tip: string } | null {
  const stream = streams.find((candidate) => candidate.symbol === symbol && candidate.src === src);
  if (!stream) return null;
  const tip = `${stream.state}${stream.note ? ` — ${stream.note}` : ""}\ntrades ${stream.trades} · reconnects ${stream.reconnects} · backfilled ${stream.backfilled}`;
  return { text: stream.state === "live" ? String(stream.trades) : stream.state, state: stream.state, tip };
}

export function readHealthStreams(raw: unknown): HealthStream[] {
  const streams = (raw as { streams?: unknown } | null)?.streams;
  if (!Array.isArray(streams)) return [];
  const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return streams.flatMap((item): HealthStream[] =>
    item && typeof item === "object" && typeof item.symbol === "string"
      ? [{ src: count(item.src), symbol: item.symbol, state: String(item.state ?? ""), trades: count(item.trades), reconnects: count(item.reconnects), backfilled: count(item.backfilled), note: String(item.note ?? "") }]
      : []);
}
