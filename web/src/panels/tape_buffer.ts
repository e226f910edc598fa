// The tape's memory: the newest trades first, at most a fixed count, and the last 60 s of buy and sell
// totals in one bucket a second.

// [time ms, price, size, buy 1 / sell 0, source number, USD value]
export type TradeTuple = [number, number, number, number, number, number];

export const tapeCapacity = 1500;
const windowS = 60;
const bigFloorUsd = 250000;
const bigFactor = 10;

interface Bucket {
  t: number;
  b: number;
  s: number;
}

const isTuple = (item: unknown): item is TradeTuple =>
  Array.isArray(item) && item.length >= 6 && item.slice(0, 6).every((field) => typeof field === "number" && Number.isFinite(field));

// Newest first whatever order the list came in; ties keep the later entry first, as it arrived later.
function newestFirst(list: unknown): TradeTuple[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isTuple).reverse().sort((a, b) => b[0] - a[0]);
}

export class TapeBuffer {
  trades: TradeTuple[] = [];
  private buckets: Bucket[] = [];
  private snapshotNewest = -Infinity;

  clear(): void {
    this.trades = [];
    this.buckets = [];
    this.snapshotNewest = -Infinity;
  }

  // The snapshot and the flow overlap: the snapshot holds trades the next flow event still carries, and
  // flow may have come in before the snapshot's answer. Each of those trades is kept once; later flow is
  // newer than the snapshot and taken whole.
  load(snapshot: unknown): void {
    const flowed = this.trades;
    this.trades = newestFirst(snapshot).slice(0, tapeCapacity);
    this.snapshotNewest = this.trades[0]?.[0] ?? -Infinity;
    const missing = flowed.filter((trade) => !this.holds(trade));
    if (missing.length > 0) this.trades = [...missing, ...this.trades].sort((a, b) => b[0] - a[0]).slice(0, tapeCapacity);
  }

  add(trades: unknown, buy: number, sell: number, nowMs: number): void {
    const fresh = newestFirst(trades).filter((trade) => trade[0] > this.snapshotNewest || !this.holds(trade));
    this.trades = fresh.length >= tapeCapacity ? fresh.slice(0, tapeCapacity) : [...fresh, ...this.trades.slice(0, tapeCapacity - fresh.length)];
    const second = Math.floor(nowMs / 1000);
    const last = this.buckets[this.buckets.length - 1];
    if (last?.t === second) {
      last.b += buy;
      last.s += sell;
    } else this.buckets.push({ t: second, b: buy, s: sell });
    this.dropOld(second);
  }

  // Whether the buffer has this very trade; only its trades as new as this one need a look.
  private holds(trade: TradeTuple): boolean {
    for (const kept of this.trades) {
      if (kept[0] < trade[0]) return false;
      if (kept.every((field, index) => field === trade[index])) return true;
    }
    return false;
  }

  totals(nowMs: number): { buy: number; sell: number } {
    this.dropOld(Math.floor(nowMs / 1000));
    let buy = 0;
    let sell = 0;
    for (const bucket of this.buckets) {
      buy += bucket.b;
      sell += bucket.s;
    }
    return { buy, sell };
  }

  private dropOld(second: number): void {
    const first = this.buckets.findIndex((bucket) => bucket.t > second - windowS);
    this.buckets.splice(0, first < 0 ? this.buckets.length : first);
  }
}

export const isBigPrint = (usd: number, tapeMin: number) => usd >= Math.max(bigFactor * tapeMin, bigFloorUsd);

// Text that is no number filters nothing.
export function tapeMinOf(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : 0;
}
