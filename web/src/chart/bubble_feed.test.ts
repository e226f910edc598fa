import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { BubbleFeed } from "./bubble_feed";
import type { ChartCandle } from "./candles";
import type { TradeRow } from "./flow";
import { fakeSurface } from "./surface_fake.testing";

const dayMs = 86400000;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeHost(nowMs: number, answers: { bigTrades?: () => Promise<unknown>; loadHistory?: () => Promise<unknown> } = {}) {
  const calls: Array<[string, unknown[]]> = [];
  // ten one-hour bars starting at 1000 s
  const candles = Array.from({ length: 10 }, (_, i) => ({ time: 1000 + i * 3600 }) as ChartCandle);
  const host = fakeSurface({
    tab: { bubbles: true, bubbleMin: 250000 } as unknown as Tab,
    symbol: "BTCUSDT", tfMs: 3600000, mask: 0b0101, candles, alive: true,
    api: {
      bigTrades: (...args: unknown[]) => (calls.push(["big_trades", args]), answers.bigTrades?.() ?? Promise.resolve([])),
      loadHistory: (...args: unknown[]) => (calls.push(["load_history", args]), answers.loadHistory?.() ?? Promise.resolve({ remaining: false })),
    },
    visibleBars: (): [number, number] => [2, 7],
    now: () => nowMs,
    redraw: () => {},
  });
  return { host, calls };
}

describe("BubbleFeed", () => {
  it("asks for the visible span and a quarter each side with the tab's mask, and keeps the answer in time order", async () => {
    const rows: TradeRow[] = [[3, 1, 1, 1, 0, 1e6], [2, 1, 1, 0, 2, 1e6]];
    const { host, calls } = fakeHost(8 * 3600000, { bigTrades: () => Promise.resolve(rows) });
    const feed = new BubbleFeed(host);
    await feed.fetch(true);
    // bars 2..7 open at 1000 s + 2 h and 1000 s + 7 h; the last one ends an hour later
    const lo = 1000000 + 2 * 3600000;
    const hi = 1000000 + 8 * 3600000;
    expect(calls).toEqual([["big_trades", ["BTCUSDT", lo - 0.25 * (hi - lo), hi + 0.25 * (hi - lo), 250000, 0b0101, 6000]]]);
    expect(feed.rows.map((row) => row[0])).toEqual([2, 3]);
    await feed.fetch(false);
    expect(calls).toHaveLength(1);
  });

  it("sends nothing for a range wholly older than four days, and keeps its bubbles when big_trades fails", async () => {
    const old = fakeHost(20 * dayMs);
    await new BubbleFeed(old.host).fetch(true);
    expect(old.calls).toEqual([]);

    const { host } = fakeHost(8 * 3600000, { bigTrades: () => Promise.reject(new Error("store closed")) });
    const feed = new BubbleFeed(host);
    feed.rows = [[1, 1, 1, 1, 0, 1e6]];
    await feed.fetch(true);
    expect(feed.rows).toEqual([[1, 1, 1, 1, 0, 1e6]]);
  });

  it("shares one history load between two calls for one window and never repeats a finished one", async () => {
    let release = () => {};
    const { host, calls } = fakeHost(0, { loadHistory: () => new Promise((resolve) => (release = () => resolve({ remaining: false }))) });
    const feed = new BubbleFeed(host, () => Promise.resolve());
    const first = feed.ensureTicks(60000, 120000);
    const second = feed.ensureTicks(60500, 120500);
    expect(second).toBe(first);
    release();
    await first;
    await feed.ensureTicks(60000, 120000);
    expect(calls.filter(([name]) => name === "load_history")).toHaveLength(1);
  });

  it("loads history for at most 150 rounds, and ends on an answer with nothing remaining or a failure", async () => {
    const rounds = async (loadHistory: () => Promise<unknown>) => {
      const { host, calls } = fakeHost(0, { loadHistory });
      await new BubbleFeed(host, () => Promise.resolve()).ensureTicks(0, 60000);
      return calls.length;
    };
    let n = 0;
    expect(await rounds(() => Promise.resolve({ remaining: true }))).toBe(150);
    expect(await rounds(() => Promise.resolve({ remaining: ++n < 3 }))).toBe(3);
    expect(await rounds(() => Promise.reject(new Error("offline")))).toBe(1);
  });

  it("loads the history of a short span first, then fetches again", async () => {
    const { host, calls } = fakeHost(8 * 3600000);
    host.visibleBars = () => [2, 3];
    const feed = new BubbleFeed(host, () => Promise.resolve());
    await feed.fetch(false);
    await flush();
    expect(calls.map(([name]) => name)).toEqual(["load_history", "big_trades", "big_trades"]);
  });
});
