// The order book end to end: the fake exchanges stream Binance USD-M's diff depth of BTCUSDT over its REST
// snapshot, and the page's book_poll keeps the real program's book alive and reads it. The fakes' book is a
// function of the update id (fake_depth.hpp): the best level a tick either side of 60000, twenty a side, the
// four nearest never empty, 1 to 97 lots each. A left-out update makes the program drop its book and take a
// new snapshot.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { command } from "./page_socket";
import { soon, useRealPage } from "./real_page";

interface BookPoll {
  synced: boolean;
  tick: number;
  bucket: number;
  live_bucket: number;
  mid: number | null;
  snaps: Array<{ t: number; m: number; l: Array<[number, number, number]> }>;
  live?: { bids: Array<[number, number]>; asks: Array<[number, number]> };
}
interface Stats {
  depth_connections: Record<string, number>;
}

const symbol = "BTCUSDT";
const baseTicks = 600_000;
const levels = 20;
const fixedLevels = 4;
const lot = 0.001;

const real = useRealPage("book", { trades: 200, intervalMs: 50, seed: 3 });
const poll = async (since = 0): Promise<BookPoll | undefined> => {
  const reply = await command(real.page, "book_poll", { symbol, bucketTicks: 1, rangePct: 0.002, since, liveLevels: 30 });
  return reply.ok ? (reply.value as BookPoll) : undefined;
};
const synced = async () => (await poll())?.synced === true;
const depthConnections = async () => ((await real.fakes!.stats()) as Stats).depth_connections.binance;
const bookLines = () => {
  const logs = join(real.dir, "logs");
  return readdirSync(logs)
    .flatMap((name) => readFileSync(join(logs, name), "utf8").split("\n"))
    .filter((line) => line.includes(`book ${symbol}:`));
};

// The live side as the fakes lay it out: buckets of one tick, best first, each 1 to 97 lots.
function expectSide(side: Array<[number, number]>, direction: -1 | 1): void {
  const buckets = side.map(([bucket]) => bucket);
  expect(buckets.slice(0, fixedLevels)).toEqual([1, 2, 3, 4].map((ticks) => baseTicks + direction * ticks));
  expect(side.length).toBeGreaterThanOrEqual(fixedLevels);
  expect(side.length).toBeLessThanOrEqual(levels);
  for (const [bucket, quantity] of side) {
    expect(Math.abs(bucket - baseTicks)).toBeLessThanOrEqual(levels);
    const lots = Math.round(quantity / lot);
    expect(lots * lot).toBeCloseTo(quantity, 9);
    expect(lots).toBeGreaterThanOrEqual(1);
    expect(lots).toBeLessThanOrEqual(97);
  }
  expect([...buckets].sort((a, b) => direction * (a - b))).toEqual(buckets);
}

describe("the order book against the fake depth stream", () => {
  it("syncs BTCUSDT's book from the snapshot and the stream", async () => {
    await expect.poll(synced, soon).toBe(true);
    const book = (await poll())!;
    expect(book.tick).toBeCloseTo(0.1, 12);
    expect(book.bucket).toBe(1);
    expect(book.live_bucket).toBe(1);
    expect(book.mid).toBeCloseTo(60_000, 6);
    expectSide(book.live!.bids, -1);
    expectSide(book.live!.asks, 1);
    expect(await depthConnections()).toBe(1);
  });

  it("records heat snapshots of the levels around the mid", async () => {
    const recorded = async () => (await poll())?.snaps ?? [];
    await expect.poll(async () => (await recorded()).length, soon).toBeGreaterThan(1);
    const snaps = await recorded();
    const last = snaps.at(-1)!;
    expect(last.m).toBeCloseTo(60_000, 6);
    const buckets = last.l.map(([bucket]) => bucket);
    expect(buckets).toEqual(expect.arrayContaining([baseTicks - 1, baseTicks + 1]));
    for (const [bucket, bid, ask] of last.l) {
      expect(Math.abs(bucket - baseTicks)).toBeLessThanOrEqual(levels);
      expect(bucket < baseTicks ? ask : bid).toBe(0);
    }
    // A later poll gets only what was recorded after the time it gives.
    const since = last.t;
    expect((await poll(since))!.snaps.every((snap) => snap.t > since)).toBe(true);
  });

  it("takes a new snapshot after a left-out update and syncs again", async () => {
    const connections = await depthConnections();
    await real.fakes!.fault("depth_gap", "binance");
    await expect.poll(bookLines, soon).toEqual([expect.stringContaining("sequence gap")]);
    // The new attempt connects after the failed one marked the book unsynced.
    await expect.poll(depthConnections, soon).toBe(connections + 1);
    await expect.poll(synced, soon).toBe(true);
    const book = (await poll())!;
    expect(book.mid).toBeCloseTo(60_000, 6);
    expectSide(book.live!.bids, -1);
    expectSide(book.live!.asks, 1);
    expect(real.pageErrors).toEqual([]);
  });
});
