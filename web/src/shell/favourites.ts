// The user's watchlist favourites in the UI state and the pruning of the symbols the back end streams.
// A prune keeps what any page may still show: both stored documents (the desktop window's and the
// browsers'), since a phone must not stop the streams of a desktop-only tab, and the enabled alerts.
import type { Invoke } from "../transport/api";
import { desktopStateKey, remoteStateKey, type UiDocument } from "./ui_state";

export interface FavouriteDeps {
  invoke: Invoke;
  doc: () => UiDocument;
  saveSoon: () => void;
  refresh: () => void;
}

const pruneDelayMs = 300;

export function favouritesOf(doc: UiDocument): string[] {
  if (!Array.isArray(doc.watch.favs)) doc.watch.favs = [];
  return doc.watch.favs as string[];
}

// The symbols a stored document needs streamed: its favourites and its chart tabs' symbols.
function documentSymbols(stored: Partial<UiDocument> | null): string[] {
  const favs = Array.isArray(stored?.watch?.favs) ? stored.watch.favs : [];
  const tabs = Array.isArray(stored?.tabs) ? stored.tabs : [];
  const tabSymbols = tabs.flatMap((tab) =>
    tab && typeof tab === "object" && (tab.kind === undefined || tab.kind === "chart") && typeof tab.symbol === "string" ? [tab.symbol] : [],
  );
  return [...favs.filter((symbol): symbol is string => typeof symbol === "string"), ...tabSymbols];
}

// A key never written reads as null; text that is no document fails the prune.
const storedDocument = (text: unknown) =>
  typeof text === "string" && text !== "" ? (JSON.parse(text) as Partial<UiDocument> | null) : null;

const alertSymbols = (list: readonly { enabled: boolean; symbol: string }[]) => list.flatMap((alert) => (alert.enabled ? [alert.symbol] : []));

export class Favourites {
  constructor(private deps: FavouriteDeps) {}

  list(): string[] {
    return favouritesOf(this.deps.doc());
  }

  isFav(symbol: string): boolean {
    return favouritesOf(this.deps.doc()).includes(symbol);
  }

  // The back end streams the symbol first: a refusal (its symbol cap, an unknown symbol) leaves the list.
  async addFav(symbol: string): Promise<void> {
    await this.deps.invoke("add_symbol", { symbol });
    const favs = favouritesOf(this.deps.doc());
    if (!favs.includes(symbol)) favs.push(symbol);
    this.deps.saveSoon();
    this.deps.refresh();
  }

  removeFav(symbol: string): void {
    const favs = favouritesOf(this.deps.doc());
    const at = favs.indexOf(symbol);
    if (at >= 0) favs.splice(at, 1);
    this.deps.saveSoon();
    this.deps.refresh();
    setTimeout(() => void this.pruneWatchlist(), pruneDelayMs);
  }

  // Any failed read leaves every stream on: a missing document would otherwise look like nothing to keep.
  async pruneWatchlist(): Promise<void> {
    const { invoke } = this.deps;
    let streamed: string[];
    const keep = new Set<string>();
    try {
      const [list, alerts, desktop, remote] = await Promise.all([
        invoke("watchlist"), invoke("alerts_list"), invoke("kv_get", { key: desktopStateKey }), invoke("kv_get", { key: remoteStateKey }),
      ]);
      streamed = list;
      const doc = this.deps.doc();
      const stored = [doc, storedDocument(desktop), storedDocument(remote)].flatMap(documentSymbols);
      for (const symbol of [...stored, ...alertSymbols(alerts)]) {
        keep.add(symbol);
      }
    } catch {
      return;
    }
    for (const symbol of streamed) {
      if (keep.has(symbol)) continue;
      try {
        await invoke("remove_symbol", { symbol });
      } catch {
        return;
      }
    }
    this.deps.refresh();
  }
}
