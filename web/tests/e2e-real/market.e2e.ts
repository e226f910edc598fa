// The main road as a user lives it: fake exchanges stream scripted BTCUSDT trades on all eight venues, the
// real program ingests them, and the page in headless Chromium adds BTCUSDT. What the program reports,
// stores and computes is checked against what the test makes itself of the streamed trades, through faults
// on three venues and a restart on the same folder. The folder stays under test-results for a failure's reader.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { venueNames } from "../../src/transport/venues";
import type { Fault } from "./fake_exchanges";
import { exitLimitMs, startKestrune } from "./kestrune";
import { command, linkUp, pushedEvents, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { allOnce, compareTrades, minuteCells, readStreamed, sumsBySource } from "./streamed_trades";
import { storedTrades } from "./trade_store";

interface Stream {
  src: number;
  symbol: string;
  state: string;
  reconnects: number;
}
interface Health {
  streams: Stream[];
  throttled: Array<{ exchange: string; throttled: boolean }>;
}
interface FootprintBar {
  t: number;
  cells: Array<[number, number, number]>;
}

const symbol = "BTCUSDT";
// About 16 s a stream: the faults land while it runs, and the checks end before idle streams reconnect.
const script = { trades: 400, intervalMs: 40, seed: 7 };
const faults: Array<[Fault, string]> = [["drop", "bybit"], ["rate_limit", "okx"], ["malformed", "gate"]];
const faulted = new Set(faults.map(([, venue]) => venue));

const real = useRealPage("market-data", script);
const stored = () => storedTrades(join(real.dir, "tallowmere.db"), symbol);
const streamed = () => readStreamed(real.fakes!.streamedPath, symbol);
const health = () => value<Health>(real.page, "health");
const mine = (snap: Health) => snap.streams.filter((stream) => stream.symbol === symbol && stream.state !== "unsupported");
const venueOf = (src: number) => venueNames[src >> 1];

// Every stream the program reports has sent its whole script, and the store holds what was sent.
async function allStreamedAndStored(): Promise<void> {
  const sources = mine(await health()).map((stream) => stream.src);
  const done = () => {
    const counts = sumsBySource(streamed());
    return sources.filter((src) => counts.get(src)?.count !== script.trades).map(venueOf);
  };
  await expect.poll(done, soon).toEqual([]);
  await expect.poll(() => compareTrades(stored(), streamed()), soon).toEqual(allOnce);
}

// The minutes the streamed trades fall in.
function streamedSpan(): { from: number; to: number } {
  const times = streamed().map((row) => row.ts);
  const first = Math.min(...times);
  const last = Math.max(...times);
  return { from: first - (first % 60_000), to: last - (last % 60_000) + 60_000 };
}

const footprintOf = (span: { from: number; to: number }) =>
  value<{ bars: FootprintBar[]; tick: number }>(real.page, "footprint", { symbol, tfMin: 1, group: 1, mask: 65535, ...span });

// The replay lines of the data folder's daily logs.
function replayLines(): string {
  const logs = join(real.dir, "logs");
  try {
    return readdirSync(logs)
      .flatMap((name) => readFileSync(join(logs, name), "utf8").split("\n"))
      .filter((line) => line.includes(`buffered trades for ${symbol}`))
      .join("\n");
  } catch {
    return "";
  }
}

describe("main road against fake exchanges", () => {
  it("adds BTCUSDT through the page, pushes its replay to the page and reports a live stream on every venue", async () => {
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    await expect.poll(() => pushedEvents(real.page, "replayed"), soon).toContainEqual({ ev: "replayed", payload: { symbol, trades: 0 } });
    // Every stream of the symbol live, and every venue among them.
    const notLive = async () => {
      const streams = mine(await health());
      const venues = new Set(streams.map((s) => venueOf(s.src)));
      return [...venueNames.filter((venue) => !venues.has(venue)), ...streams.filter((s) => s.state !== "live").map((s) => `${venueOf(s.src)}:${s.src & 1 ? "spot" : "perp"} ${s.state}`)];
    };
    await expect.poll(notLive, soon).toEqual([]);
  });

  it("recovers from a dropped stream, a 429 then 418 and malformed frames, leaving the other venues alone", async () => {
    for (const [kind, venue] of faults) await real.fakes!.fault(kind, venue);
    // The throttle lasts about a second: health is sampled often enough to see it. The other venues are
    // judged on the same samples, before streams whose script has ended go idle and reconnect.
    const states = new Map<number, Set<string>>();
    const reconnects = new Map<number, number>();
    let throttled = false;
    const recovered = async () => {
      const snap = await health();
      throttled ||= snap.throttled.some((entry) => entry.exchange === "okx" && entry.throttled);
      for (const stream of mine(snap)) {
        states.set(stream.src, (states.get(stream.src) ?? new Set()).add(stream.state));
        reconnects.set(stream.src, Math.max(reconnects.get(stream.src) ?? 0, stream.reconnects));
      }
      const dropped = mine(snap).filter((s) => venueOf(s.src) === "bybit");
      return { throttled, droppedReconnected: dropped.length > 0 && dropped.every((s) => s.reconnects >= 1 && s.state === "live") };
    };
    await expect.poll(recovered, { ...soon, interval: 100 }).toEqual({ throttled: true, droppedReconnected: true });
    const untouched = [...states.keys()].filter((src) => !faulted.has(venueOf(src)));
    expect(untouched.map((src) => ({ venue: venueOf(src), reconnects: reconnects.get(src), states: [...states.get(src)!] }))).toEqual(
      untouched.map((src) => ({ venue: venueOf(src), reconnects: 0, states: ["live"] })),
    );
    await allStreamedAndStored();
    const streams = states.size;
    // Once the fakes' scripts end, a stream is silent, not down: every stream counts as live or silent.
    const connected = async () => {
      const text = (await real.page.locator("#statusbar").textContent()) ?? "";
      const [, live, total] = /streams (\d+)\/(\d+) live/.exec(text) ?? [];
      const silent = /(\d+) silent stream/.exec(text)?.[1] ?? "0";
      return { connected: Number(live) + Number(silent), total: Number(total) };
    };
    await expect.poll(connected, soon).toEqual({ connected: streams, total: streams });
    await snapshot(real.page, "real-after-faults");
  });

  it("stores every streamed trade once, with the same count and sums per source", () => {
    const have = stored();
    const sent = streamed();
    expect(compareTrades(have, sent)).toEqual(allOnce);
    const got = sumsBySource(have);
    const want = sumsBySource(sent);
    expect([...got.keys()].sort()).toEqual([...want.keys()].sort());
    for (const [src, sum] of want) {
      const mineSum = got.get(src)!;
      expect({ venue: venueOf(src), count: mineSum.count, buys: mineSum.buys }).toEqual({ venue: venueOf(src), count: sum.count, buys: sum.buys });
      expect(mineSum.size).toBeCloseTo(sum.size, 6);
      expect(mineSum.notional / sum.notional).toBeCloseTo(1, 9);
    }
  });

  it("answers footprint over the streamed minutes with the cells summed from the streamed trades", async () => {
    const answer = await footprintOf(streamedSpan());
    const want = minuteCells(streamed(), answer.tick);
    expect(answer.bars.map((bar) => bar.t)).toEqual([...want.keys()].sort((a, b) => a - b));
    for (const bar of answer.bars) {
      const cells = want.get(bar.t)!;
      expect(bar.cells.map(([row]) => row)).toEqual([...cells.keys()].sort((a, b) => a - b));
      for (const [row, bid, ask] of bar.cells) {
        // cell sizes are kept in single precision
        expect(bid).toBeCloseTo(cells.get(row)![0], 3);
        expect(ask).toBeCloseTo(cells.get(row)![1], 3);
      }
    }
  });

  it("keeps the watchlist, the stored trades and the footprint of the earlier minutes across a restart", async () => {
    const span = streamedSpan();
    const before = await footprintOf(span);
    const count = stored().length;
    const first = real.run!;
    // SIGTERM ends it cleanly and at once, its writer flushed: every trade stored before the stop is there.
    const stopped = await first.child.stopTimed();
    expect(stopped.ended, first.child.logTail()).toBe(0);
    expect(stopped.ms).toBeLessThan(exitLimitMs);
    real.run = await startKestrune({ dataDir: real.dir, port: first.port, netOverrides: real.fakes!.netOverrides });
    await expect.poll(() => linkUp(real.page), soon).toBe(true);
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    // The restore replays before the server takes the page back: its count is in the day's log.
    await expect.poll(replayLines, soon).toContain(`replayed ${count} buffered trades for ${symbol}`);
    await expect.poll(async () => (await footprintOf(span)).bars, soon).toEqual(before.bars);

    // Taken off and added again, the symbol replays its stored trades once more, and the page hears of it.
    expect(await command(real.page, "remove_symbol", { symbol })).toMatchObject({ ok: true });
    await value(real.page, "add_symbol", { symbol });
    await expect.poll(() => pushedEvents(real.page, "replayed"), soon).toContainEqual({ ev: "replayed", payload: { symbol, trades: count } });
    expect(compareTrades(stored(), streamed())).toEqual(allOnce);
    expect(real.pageErrors).toEqual([]);
  });
});
