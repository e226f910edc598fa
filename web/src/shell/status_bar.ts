// The status bar's texts, taken from the back end's health snapshots.

export interface StreamHealth {
  symbol: string;
  src: number;
  state: string;
  note: string;
  lastTradeMs: number;
  // the stream's usual gap between trades; null until the back end has seen two batches
  medianGapMs: number | null;
}

// The store writer's losses: while it is losing trades the bar says so, with how many and why.
export interface StoreHealth {
  losing: boolean;
  reason: string;
  tradesLost: number;
}

export interface HealthSnapshot {
  // the back end's time of the snapshot
  ts: number;
  streams: StreamHealth[];
  throttled: Array<{ exchange: string; throttled: boolean }>;
  store?: StoreHealth;
}

// Snapshots come from the back end; anything malformed in them is dropped instead of thrown on.
export function readHealth(raw: unknown): HealthSnapshot {
  const body = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  const list = (value: unknown) => (Array.isArray(value) ? value.filter((item) => typeof item === "object" && item) : []);
  const finite = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
  return {
    ts: finite(body.ts) ?? 0,
    streams: list(body.streams).map((item) => ({
      symbol: String(item.symbol ?? ""), src: Number(item.src ?? 0), state: String(item.state ?? ""), note: String(item.note ?? ""),
      lastTradeMs: finite(item.last_trade_ms) ?? 0, medianGapMs: finite(item.median_gap_ms),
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

// A busy stream (its usual gap under 5 s) whose last trade is ten usual gaps old, and at least 5 s, is silent:
// its connection may look live while the venue sends nothing. A quiet market's stream is never called so.
const busyGapMs = 5000;
export function silentStream(stream: StreamHealth, nowMs: number): boolean {
  const gap = stream.medianGapMs;
  if (stream.state !== "live" || gap === null || gap >= busyGapMs || stream.lastTradeMs <= 0) return false;
  return nowMs - stream.lastTradeMs >= Math.max(busyGapMs, 10 * gap);
}

// What the bar says while the link to the back end is down, in place of the streams it can no longer know.
export const unreachableText = "back end unreachable";

// nowMs is the back end's time: the snapshot's, moved on by the time since it came.
export function statusTexts(snapshot: HealthSnapshot, symbol: string, nowMs = snapshot.ts): string[] {
  const mine = snapshot.streams.filter((stream) => stream.symbol === symbol);
  const silent = mine.filter((stream) => silentStream(stream, nowMs)).length;
  const live = mine.filter((stream) => stream.state === "live").length - silent;
  const counted = mine.filter((stream) => stream.state !== "unsupported").length;
  const throttled = snapshot.throttled.filter((entry) => entry.throttled).map((entry) => entry.exchange);
  const stale = mine.filter((stream) => stream.state === "stale").length;
  const texts = [`streams ${live}/${counted} live`, throttled.length ? `throttled: ${throttled.join(", ")}` : "rate limits ok"];
  if (stale > 0) texts.push(`${stale} stale stream(s)`);
  if (silent > 0) texts.push(`${silent} silent stream(s)`);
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
