import { describe, expect, it } from "vitest";
import { TapeBuffer, isBigPrint, tapeCapacity, tapeMinOf, type TradeTuple } from "./tape_buffer";

const trade = (t: number, usd = 1000): TradeTuple => [t, 100, usd / 100, 1, 0, usd];

describe("tape buffer", () => {
  it("keeps the newest first and at most its capacity, even from one burst", () => {
    const tape = new TapeBuffer();
    tape.load([trade(1), trade(2), trade(3)]);
    expect(tape.trades.map((row) => row[0])).toEqual([3, 2, 1]);
    tape.add([trade(4), trade(5)], 0, 0, 10_000);
    expect(tape.trades.map((row) => row[0])).toEqual([5, 4, 3, 2, 1]);
    const burst = Array.from({ length: 2000 }, (_, index) => trade(100 + index));
    tape.add(burst, 0, 0, 10_000);
    expect(tape.trades).toHaveLength(tapeCapacity);
    expect(tape.trades[0][0]).toBe(2099);
    expect(tape.trades[tapeCapacity - 1][0]).toBe(2099 - tapeCapacity + 1);
  });

  it("keeps each trade once where the snapshot and the flow overlap, in either order", () => {
    const tape = new TapeBuffer();
    tape.add([trade(3), trade(4)], 0, 0, 10_000);
    tape.load([trade(1), trade(2), trade(3)]);
    expect(tape.trades.map((row) => row[0])).toEqual([4, 3, 2, 1]);
    tape.add([trade(2), trade(3), trade(5)], 0, 0, 10_000);
    expect(tape.trades.map((row) => row[0])).toEqual([5, 4, 3, 2, 1]);
    // past the snapshot, equal prints are separate trades
    tape.add([trade(5)], 0, 0, 10_000);
    expect(tape.trades.map((row) => row[0])).toEqual([5, 5, 4, 3, 2, 1]);
  });

  it("drops malformed rows of the back end's lists", () => {
    const tape = new TapeBuffer();
    tape.load([trade(1), [2, "x", 1, 1, 0, 5], null, [3, 1], trade(4)]);
    expect(tape.trades.map((row) => row[0])).toEqual([4, 1]);
    tape.clear();
    tape.load({ trades: [] });
    expect(tape.trades).toEqual([]);
  });

  it("sums the buys and sells of the last 60 seconds", () => {
    const tape = new TapeBuffer();
    tape.add([], 5, 1, 1_000);
    tape.add([], 2, 3, 1_500);
    tape.add([], 1, 1, 30_000);
    expect(tape.totals(30_000)).toEqual({ buy: 8, sell: 5 });
    // the first second's bucket is 60 s old
    expect(tape.totals(61_000)).toEqual({ buy: 1, sell: 1 });
    expect(tape.totals(120_000)).toEqual({ buy: 0, sell: 0 });
  });

  it.each([
    [50000, 500000, true], [50000, 499999, false], [0, 250000, true], [0, 249999, false], [20000, 250000, true], [100000, 900000, false],
  ])("with tapeMin %s a print of %s is big: %s", (tapeMin, usd, big) => {
    expect(isBigPrint(usd, tapeMin)).toBe(big);
  });

  it.each([["50000", 50000], ["", 0], ["abc", 0], [-5, 0], [20000, 20000]])("reads the filter %j as %s", (value, min) => {
    expect(tapeMinOf(value)).toBe(min);
  });
});
