// The status bar's texts, taken from the back end's health snapshots.

export interface StreamHealth {
  symbol: string;
  src: number;
  state: string;
  note: string;
}

// The store writer's losses: while it is losing trades the bar says so, with how many and why.
export interface StoreHealth {
  losing: boolean;
  reason: string;
  tradesLost: number;
}

export interface HealthSnapshot {
  streams: StreamHealth[];
  throttled: Array<{ exchange: string; throttled: boolean }>;
  store?: StoreHealth;
}

// Snapshots come from the back end; anything malformed in them is dropped instead of thrown on.
export function readHealth(raw: unknown): HealthSnapshot {
  const body = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  const list = (value: unknown) => (Array.isArray(value) ? value.filter((item) => typeof item === "object" && item) : []);
  return {
    streams: list(body.streams).map((item) => ({
      symbol: String(item.symbol ?? ""), src: Number(item.src ?? 0), state: String(item.state ?? ""), note: String(item.note ?? ""),
    })),
    throttled: list(body.throttled).map((item) => ({ exchange: String(item.exchange ?? ""), throttled: item.throttled === true })),
    ...(typeof body.store === "object" && body.store !== null ? { store: readStore(body.store as Record<string, unknown>) } : {}),
  };
}

function readStore(store: Record<string, unknown>): StoreHealth {
  return { losing: store.state === "losing trades", reason: String(store.reason ?? ""), tradesLost: Number(store.trades_lost ?? 0) };
}

export function staleStreams(snapshot: HealthSnapshot, symbol: string): StreamHealth[] {
  return snapshot.streams.filter((stream) => stream.symbol === symbol && stream.state === "stale");
}

// The page-wide stale test of the latest snapshot, which cumulative lines read to flag a gap.
export function publishStale(snapshot: HealthSnapshot): void {
  (window as unknown as { __stale?: (symbol: string) => boolean }).__stale = (symbol) => staleStreams(snapshot, symbol).length > 0;
}

// Whether the latest snapshot had a stale stream of the symbol; false before the first.
export function symbolStale(symbol: string): boolean {
  return (window as unknown as { __stale?: (symbol: string) => boolean }).__stale?.(symbol) === true;
}

export function staleTooltip(stale: StreamHealth[]): string {
  return stale.map((stream) => `${stream.src}: ${stream.note}`).join("\n");
}

// Every stream of the symbol that the venues carry is live.
export function allLive(snapshot: HealthSnapshot, symbol: string): boolean {
  const counted = snapshot.streams.filter((stream) => stream.symbol === symbol && stream.state !== "unsupported");
  return counted.length > 0 && counted.every((stream) => stream.state === "live");
}

// What the bar says while the link to the back end is down, in place of the streams it can no longer know.
export const unreachableText = "back end unreachable";

export function statusTexts(snapshot: HealthSnapshot, symbol: string): string[] {
  const mine = snapshot.streams.filter((stream) => stream.symbol === symbol);
  const live = mine.filter((stream) => stream.state === "live").length;
  const counted = mine.filter((stream) => stream.state !== "unsupported").length;
  const throttled = snapshot.throttled.filter((entry) => entry.throttled).map((entry) => entry.exchange);
  const stale = mine.filter((stream) => stream.state === "stale").length;
  const texts = [`streams ${live}/${counted} live`, throttled.length ? `throttled: ${throttled.join(", ")}` : "rate limits ok"];
  if (stale > 0) texts.push(`${stale} stale stream(s)`);
  if (snapshot.store?.losing) texts.push(`market store losing trades (${snapshot.store.tradesLost} lost): ${snapshot.store.reason}`);
  return texts;
}

export function clockText(now: Date, tz: string): string {
  try {
    return new Intl.DateTimeFormat("en-GB", {
      weekday: "short", hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false, timeZoneName: "short",
      timeZone: tz === "local" ? undefined : tz,
    }).format(now).replace(",", "");
  } catch {
    return `${now.toISOString().slice(11, 19)} UTC`;
  }
}
