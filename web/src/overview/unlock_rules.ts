// Which unlocks the calendar card lists and how: the search, the filters, the rows of one day and their
// recipients. Nothing here touches the page.
import type { WidgetRecord } from "./catalogue";
import { fmtMoney } from "./formats";

export interface UnlockAlloc {
  to?: string;
  cat?: string;
  cat_name?: string;
  tokens?: number;
}

export interface UnlockItem {
  ts: number;
  coin: string;
  symbol: string;
  name: string;
  slug: string;
  usd: number;
  tokens: number;
  pct_circ: number | null;
  since_pct: number | null;
  insider_pct: number;
  manual: boolean;
  docs: boolean;
  url: string;
  allocs: UnlockAlloc[];
}

export interface UnlockList {
  items: UnlockItem[];
  ok: boolean;
  note: string;
  updated: number;
}

export const categories: Array<{ id: string; label: string }> = [
  { id: "insiders", label: "Team / insiders" },
  { id: "privateSale", label: "Investors" },
  { id: "publicSale", label: "Public sale" },
  { id: "ecosystem", label: "Community / ecosystem" },
  { id: "noncirculating", label: "Foundation / treasury" },
  { id: "airdrop", label: "Airdrop" },
  { id: "staking", label: "Staking" },
  { id: "farming", label: "Rewards" },
  { id: "liquidity", label: "Liquidity" },
  { id: "Uncategorized", label: "Other" },
];

export const categoryLabel = (id: string) => categories.find((category) => category.id === id)?.label ?? id;

const insiderCategories = new Set(["insiders", "privateSale"]);

export interface UnlockSettings {
  uWin: number;
  uPast: boolean;
  uBig2: boolean;
  uBinance: boolean;
  uBigPct: number;
  uBigMin: number;
  uMin: number;
}

const defaults: UnlockSettings = { uWin: 7, uPast: false, uBig2: true, uBinance: true, uBigPct: 1, uBigMin: 1_000_000, uMin: 0 };

export function fillDefaults(record: WidgetRecord): WidgetRecord & UnlockSettings {
  for (const [key, value] of Object.entries(defaults)) record[key] ??= value;
  return record as WidgetRecord & UnlockSettings;
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const maybe = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

// One item of the back end's list with every field of the expected type.
export function readItem(raw: Record<string, unknown>): UnlockItem {
  return {
    ts: num(raw.ts),
    coin: String(raw.coin ?? ""),
    symbol: String(raw.symbol ?? ""),
    name: String(raw.name ?? ""),
    slug: String(raw.slug ?? ""),
    usd: num(raw.usd),
    tokens: num(raw.tokens),
    pct_circ: maybe(raw.pct_circ),
    since_pct: maybe(raw.since_pct),
    insider_pct: num(raw.insider_pct),
    manual: raw.manual === true,
    docs: raw.docs === true,
    url: String(raw.url ?? ""),
    allocs: Array.isArray(raw.allocs) ? (raw.allocs as UnlockAlloc[]) : [],
  };
}

export function readList(raw: unknown): UnlockList {
  const list = (raw ?? {}) as Record<string, unknown>;
  return {
    items: Array.isArray(list.items) ? list.items.map((item) => readItem(item as Record<string, unknown>)) : [],
    ok: list.ok === true,
    note: String(list.note ?? ""),
    updated: num(list.updated),
  };
}

export const searchQuery = (text: string) => text.trim().toLowerCase().replace(/^\$/, "");

export function matchesQuery(item: UnlockItem, query: string): boolean {
  if (item.coin.toLowerCase().startsWith(query) || item.symbol.toLowerCase().startsWith(query)) return true;
  return item.name.toLowerCase().split(/[^a-z0-9]+/).some((word) => word !== "" && word.startsWith(query));
}

export const isBig = (item: Pick<UnlockItem, "pct_circ" | "usd">, settings: UnlockSettings) =>
  (item.pct_circ ?? 0) >= settings.uBigPct && item.usd >= settings.uBigMin;

const dayMs = 86_400_000;

// The items the card lists, in its order: a query reaches every item of the view, the filters apply without one.
export function shownItems(items: UnlockItem[], settings: UnlockSettings, query: string, now: number): UnlockItem[] {
  const inView = (item: UnlockItem) => (settings.uPast ? item.ts <= now : item.ts > now);
  let kept: UnlockItem[];
  if (query !== "") kept = items.filter((item) => inView(item) && matchesQuery(item, query));
  else {
    const reach = settings.uWin * dayMs;
    kept = items.filter(
      (item) =>
        inView(item) &&
        (settings.uPast ? item.ts >= now - reach : item.ts <= now + reach) &&
        item.usd >= settings.uMin &&
        (!settings.uBig2 || isBig(item, settings)) &&
        (!settings.uBinance || item.symbol !== ""),
    );
  }
  return kept.sort((a, b) => (settings.uPast ? b.ts - a.ts : a.ts - b.ts));
}

// The calendar day of a time in the user's zone ("local" is the browser's); an unknown zone counts as UTC.
export function dayKey(ts: number, tz: string): string {
  const options: Intl.DateTimeFormatOptions = { year: "numeric", month: "2-digit", day: "2-digit", timeZone: tz === "local" ? undefined : tz };
  try {
    return new Intl.DateTimeFormat("en-CA", options).format(ts);
  } catch {
    return new Date(ts).toISOString().slice(0, 10);
  }
}

// Two entries of one coin and name on one day are one unlock: amounts add up, the insiders' share is weighed
// by tokens. The items themselves are left as they were.
export function mergeRows(a: UnlockItem, b: UnlockItem): UnlockItem {
  const tokens = a.tokens + b.tokens;
  const pct = a.pct_circ !== null && b.pct_circ !== null ? a.pct_circ + b.pct_circ : (a.pct_circ ?? b.pct_circ);
  return {
    ...a,
    ts: Math.min(a.ts, b.ts),
    tokens,
    usd: a.usd + b.usd,
    pct_circ: pct,
    insider_pct: tokens > 0 ? (a.insider_pct * a.tokens + b.insider_pct * b.tokens) / tokens : 0,
    allocs: [...a.allocs, ...b.allocs],
  };
}

export interface UnlockDay {
  key: string;
  ts: number;
  rows: UnlockItem[];
}

export function groupDays(items: UnlockItem[], tz: string): UnlockDay[] {
  const days: UnlockDay[] = [];
  for (const item of items) {
    const key = dayKey(item.ts, tz);
    let day = days.find((entry) => entry.key === key);
    if (!day) days.push((day = { key, ts: item.ts, rows: [] }));
    const same = day.rows.findIndex((row) => row.coin === item.coin && row.name === item.name);
    if (same >= 0) day.rows[same] = mergeRows(day.rows[same]!, item);
    else day.rows.push(item);
  }
  return days;
}

export interface RecipientGroup {
  name: string;
  tokens: number;
  insider: boolean;
}

export function recipientGroups(allocs: UnlockAlloc[]): RecipientGroup[] {
  const groups: RecipientGroup[] = [];
  for (const alloc of allocs) {
    const name = alloc.to || alloc.cat_name || "Other";
    let group = groups.find((entry) => entry.name === name);
    if (!group) groups.push((group = { name, tokens: 0, insider: false }));
    group.tokens += num(alloc.tokens);
    group.insider ||= insiderCategories.has(String(alloc.cat ?? ""));
  }
  return groups.sort((a, b) => b.tokens - a.tokens);
}

const viewName = (past: boolean) => (past ? "past" : "upcoming");

export function summaryText(rows: UnlockItem[], settings: UnlockSettings, search: string): string {
  const total = rows.reduce((sum, row) => sum + row.usd, 0);
  const big = rows.filter((row) => isBig(row, settings)).length;
  const head = `${rows.length} unlock${rows.length > 1 ? "s" : ""} · ${fmtMoney(total)} · ${big} big`;
  return search.trim() === "" ? head : `${head} · all ${viewName(settings.uPast)} unlocks of "${search.trim()}", filters off`;
}

// The back end's note while its first download of the calendar runs.
const loadingNote = "loading DefiLlama's unlock data";

export function emptyText(list: UnlockList | undefined, settings: UnlockSettings, search: string): string {
  if (search.trim() !== "") {
    const other = settings.uPast ? "Upcoming" : "Past";
    return `No ${viewName(settings.uPast)} unlocks for "${search.trim()}" (try ${other}, or the Past unlocks widget for the full history)`;
  }
  if (list && list.items.length > 0) return "No unlocks match the filters";
  if (list?.ok) return "No unlocks in this window";
  // Past the first download the back end's note says what failed; "loading" only before it ends.
  const note = list?.note ?? "";
  if (note && note !== loadingNote) return note;
  return `Loading DefiLlama's unlock data… (${note || "waiting"})`;
}
