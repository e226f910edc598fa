// The big-trade rows of the view's visible range: fetched from the store for the visible span and a quarter
// on each side (never more than four days back), with the tick history of a short span loaded first so its
// trades are there to find. One history load per window for the life of the view.
import type { TradeRow } from "./flow";
import type { ChartSurface } from "./surface";
import type { HistoryAnswer } from "./tick_history";

const backMs = 345600000;
const historySpanMs = 10800000;
const fetchLimit = 6000;
const historyRounds = 150;
const roundPauseMs = 200;
const minuteMs = 60000;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class BubbleFeed {
  rows: TradeRow[] = [];
  cover: [number, number] | null = null;
  // symbol|first visible open of the spans whose history was asked for
  readonly hist = new Set<string>();
  readonly tickLoads = new Map<string, Promise<void>>();

  constructor(private host: ChartSurface, private wait: (ms: number) => Promise<void> = pause) {}

  async fetch(force: boolean): Promise<void> {
    const host = this.host;
    const candles = host.candles;
    if (host.tab.bubbles !== true || candles.length === 0) return;
    const [first, last] = host.visibleBars();
    const lo = candles[first].time * 1000;
    const hi = candles[last].time * 1000 + host.tfMs;
    if (!force && this.cover && lo >= this.cover[0] && hi <= this.cover[1]) return;
    const symbol = host.symbol;
    const histKey = `${symbol}|${lo}`;
    if (!force && hi - lo <= historySpanMs && !this.hist.has(histKey)) {
      this.hist.add(histKey);
      void this.ensureTicks(lo, hi).then(() => {
        if (!host.alive) return;
        this.cover = null;
        void this.fetch(true);
      });
    }
    const span = hi - lo;
    const from = Math.max(lo - 0.25 * span, host.now() - backMs);
    const to = hi + 0.25 * span;
    // a range wholly older than the store keeps gives nothing to ask for
    if (from >= to) return;
    try {
      const answer = await host.api.bigTrades(symbol, from, to, Number(host.tab.bubbleMin ?? 0), host.mask, fetchLimit);
      if (!host.alive || host.symbol !== symbol) return;
      this.rows = (Array.isArray(answer) ? (answer as TradeRow[]) : []).slice().sort((a, b) => a[0] - b[0]);
      this.cover = [from, to];
      host.redraw();
    } catch (error) {
      console.warn("bubbles", error);
    }
  }

  reset(): void {
    this.cover = null;
    this.rows = [];
    void this.fetch(false);
  }

  ensureTicks(from: number, to: number): Promise<void> {
    const symbol = this.host.symbol;
    const key = `${symbol}|${Math.floor(from / minuteMs)}|${Math.floor(to / minuteMs)}`;
    let load = this.tickLoads.get(key);
    if (!load) {
      load = this.loadTicks(symbol, from, to);
      this.tickLoads.set(key, load);
    }
    return load;
  }

  private async loadTicks(symbol: string, from: number, to: number): Promise<void> {
    const host = this.host;
    for (let round = 0; round < historyRounds && host.alive && host.symbol === symbol; round++) {
      let answer: HistoryAnswer;
      try {
        answer = ((await host.api.loadHistory(symbol, from, to)) ?? {}) as HistoryAnswer;
      } catch {
        return;
      }
      host.redraw();
      if (!answer.remaining) return;
      await this.wait(roundPauseMs);
    }
  }
}
