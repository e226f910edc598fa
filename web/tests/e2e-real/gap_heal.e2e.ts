// A stream drop healed from the venues' trade histories: the fake exchanges stream scripted BTCUSDT trades on
// all eight venues, then every venue's streams make a few trades they never send (a gap) and drop. The real
// program reconnects and asks each venue's REST trade history for what it missed: every gap trade is stored
// once, no trade twice, and the store's count and sums per source are the test's own, whichever road (the
// stream or the history) brought a trade first.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { venueNames } from "../../src/transport/venues";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { allOnce, compareTrades, readStreamed, sumsBySource, tradeKey } from "./streamed_trades";
import { storedTrades } from "./trade_store";

interface Stream {
  src: number;
  symbol: string;
  state: string;
  reconnects: number;
}

const symbol = "BTCUSDT";
// About 32 s a stream; the gap comes once every stream is well into its script and has enough of it left
// for the gap and for trades after the reconnect, even when the streams started 25 s apart (two loaded
// cores connect fifteen streams slowly: at 14 s a stream, one had finished before the slowest reached 120).
const script = { trades: 800, intervalMs: 40, seed: 11 };
const gapAfter = 120;
const gapTrades = 5; // what the fakes keep from each stream in a gap

const real = useRealPage("gap-heal", script);
const stored = () => storedTrades(join(real.dir, "tallowmere.db"), symbol);
const streamed = () => readStreamed(real.fakes!.streamedPath, symbol);
const gapped = () => readStreamed(real.fakes!.streamedPath, symbol, true);
const mine = async () =>
  (await value<{ streams: Stream[] }>(real.page, "health")).streams.filter((s) => s.symbol === symbol && s.state !== "unsupported");
const venueOf = (src: number) => `${venueNames[src >> 1]}:${src & 1 ? "spot" : "perp"}`;

describe("a stream gap healed from every venue's trade history", () => {
  let sources: number[] = [];

  it("streams BTCUSDT live on every venue", async () => {
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    // A venue's streams are listed once it starts them, so every venue must be listed as well as live.
    const notLive = async () => {
      const streams = await mine();
      const listed = new Set(streams.map((s) => venueNames[s.src >> 1]));
      const unlisted = venueNames.filter((venue) => !listed.has(venue)).map((venue) => `${venue}: not listed`);
      return [...unlisted, ...streams.filter((s) => s.state !== "live").map((s) => venueOf(s.src))];
    };
    await expect.poll(notLive, soon).toEqual([]);
    sources = (await mine()).map((s) => s.src).sort((a, b) => a - b);
  });

  it("stores each gap trade once after the reconnect, and no trade twice", async () => {
    const behind = () => {
      const counts = sumsBySource(streamed());
      return sources.filter((src) => (counts.get(src)?.count ?? 0) < gapAfter).map(venueOf);
    };
    await expect.poll(behind, soon).toEqual([]);
    await Promise.all(venueNames.map((venue) => real.fakes!.fault("gap", venue)));

    // Every stream kept its gap from the program, reconnected and sent the rest of its script.
    const gapsBySource = () => [...sumsBySource(gapped())].map(([src, sum]) => [src, sum.count]).sort((a, b) => a[0] - b[0]);
    await expect.poll(gapsBySource, soon).toEqual(sources.map((src) => [src, gapTrades]));
    const notBack = async () => (await mine()).filter((s) => s.reconnects < 1 || s.state !== "live").map((s) => venueOf(s.src));
    await expect.poll(notBack, soon).toEqual([]);
    const unfinished = () => {
      const counts = sumsBySource(streamed());
      return sources.filter((src) => counts.get(src)?.count !== script.trades).map(venueOf);
    };
    await expect.poll(unfinished, soon).toEqual([]);

    // The store holds what the venues traded, once each.
    await expect.poll(() => compareTrades(stored(), streamed()), soon).toEqual(allOnce);
    const have = new Map<string, number>();
    for (const row of stored()) have.set(tradeKey(row), (have.get(tradeKey(row)) ?? 0) + 1);
    const gapStored = gapped().map((row) => ({ trade: `${venueOf(row.src)} ${tradeKey(row)}`, stored: have.get(tradeKey(row)) ?? 0 }));
    expect(gapStored).toEqual(gapStored.map(({ trade }) => ({ trade, stored: 1 })));
  });

  it("keeps the count and the sums of every source", () => {
    const got = sumsBySource(stored());
    const want = sumsBySource(streamed());
    expect([...got.keys()].sort((a, b) => a - b)).toEqual(sources);
    for (const [src, sum] of want) {
      const have = got.get(src)!;
      expect({ source: venueOf(src), count: have.count, buys: have.buys }).toEqual({ source: venueOf(src), count: sum.count, buys: sum.buys });
      expect(have.size).toBeCloseTo(sum.size, 6);
      expect(have.notional / sum.notional).toBeCloseTo(1, 9);
    }
    expect(real.pageErrors).toEqual([]);
  });
});
