// The rows of the footprint-signals list: the live levels and the newest markers of the chart's signal
// layer, with their distance from the last price and their age in bars, and the list's column sort.

export interface Signal {
  id: number;
  kind: string;
  side: string;
  bar_t: number;
  is_level: boolean;
  status: string;
  tests: number;
  strength: number;
  vol: number;
}

// What the list needs of the chart view's signal layer.
export interface SignalSource {
  version: number;
  list(): Signal[];
  mid(signal: Signal): number;
  badges(signal: Signal): string[];
}

export interface SignalRow {
  signal: Signal;
  price: number;
  dist: number;
  age: number;
  badges: string;
}

export const signalKindLabels: Readonly<Record<string, string>> = {
  stacked_imbalance: "Stacked imbalance", absorption: "Absorption", delta_divergence: "Delta divergence", exhaustion: "Exhaustion",
  unfinished_auction: "Unfinished auction", trapped_poc: "Trapped POC", naked_poc: "Naked POC",
};

export const signalColumns: ReadonlyArray<[key: SortKey, title: string]> = [
  ["kind", "Signal"], ["side", "Side"], ["price", "Price"], ["dist", "Dist"], ["age", "Age"], ["tests", "T"], ["strength", "Str"],
];

export type SortKey = "kind" | "side" | "price" | "dist" | "age" | "tests" | "strength";

const maxMarkers = 20;
const liveStatuses = new Set(["active", "tested"]);

export function signalRows(source: SignalSource, lastPrice: number, lastBarMs: number, tfMs: number): SignalRow[] {
  const all = source.list();
  const levels = all.filter((signal) => signal.is_level && liveStatuses.has(signal.status));
  const markers = all.filter((signal) => !signal.is_level).sort((a, b) => b.bar_t - a.bar_t).slice(0, maxMarkers);
  const last = lastPrice > 0 ? lastPrice : 1;
  return [...levels, ...markers].map((signal) => {
    const price = source.mid(signal);
    return {
      signal,
      price,
      dist: ((price - last) / last) * 100,
      age: Math.max(0, Math.round((lastBarMs - signal.bar_t) / tfMs)),
      badges: source.badges(signal).join(" · "),
    };
  });
}

const sortValue = (row: SignalRow, key: SortKey): number | string => {
  switch (key) {
    case "kind": return row.signal.kind;
    case "side": return row.signal.side;
    case "price": return row.price;
    case "dist": return Math.abs(row.dist);
    case "age": return row.age;
    case "tests": return row.signal.tests;
    case "strength": return row.signal.strength;
  }
};

// Stable: ties keep their order.
export function sortSignalRows(rows: SignalRow[], key: SortKey, direction: 1 | -1): SignalRow[] {
  return rows
    .map((row, index) => ({ row, index, value: sortValue(row, key) }))
    .sort((a, b) => (a.value < b.value ? -direction : a.value > b.value ? direction : a.index - b.index))
    .map((entry) => entry.row);
}

// A click on the sort column flips it; another column sorts ascending.
export function nextSort(current: { key: SortKey; direction: 1 | -1 }, clicked: SortKey): { key: SortKey; direction: 1 | -1 } {
  return clicked === current.key ? { key: clicked, direction: current.direction === 1 ? -1 : 1 } : { key: clicked, direction: 1 };
}
