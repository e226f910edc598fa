import { describe, expect, it } from "vitest";
import { cleanTicker, fundingText, movingNow, resolveTicker, boardRows, type BoardRow } from "./board";
import { fmtAge, fmtClock, fmtMoney, fmtPct, fmtPrice, fmtRatio, signClass } from "./formats";

describe("formats", () => {
  it.each([
    [fmtMoney(-2_500_000), "$-2.50M"],
    [fmtMoney(1_234_000_000), "$1.23B"],
    [fmtMoney(1500), "$1.5K"],
    [fmtMoney(12.345), "$12.35"],
    [fmtMoney(Number.NaN), "N/A"],
    [fmtMoney(null), "N/A"],
    [fmtPct(0), "+0.00%"],
    [fmtPct(-1.234, 1), "-1.2%"],
    [fmtPct(undefined), "N/A"],
    [fmtRatio(1.5), "1.50x"],
    [fmtPrice(0.00012345), "$0.0001235"],
    [fmtPrice(null), "N/A"],
    [signClass(0), "tl-up"],
    [signClass(-0.1), "tl-down"],
    [signClass(null), ""],
  ])("%s reads %s", (text, expected) => expect(text).toBe(expected));

  it("ages whole units, a future time being now", () => {
    const now = 1_700_000_000_000;
    expect([now + 90_000, now - 59_999, now - 60_000, now - 3_599_000, now - 7_200_000, now - 3 * 86_400_000 - 5].map((ts) => fmtAge(ts, now))).toEqual([
      "now", "now", "1m ago", "59m ago", "2h ago", "3d ago",
    ]);
  });

  it("shows the clock in the zone, UTC for a zone it does not know, and the day of another day in that zone", () => {
    const ts = Date.UTC(2026, 11, 19, 9, 5);
    expect(fmtClock(ts, "Nowhere/Atlantis", ts)).toBe("09:05");
    expect(fmtClock(ts, "UTC", ts)).toBe("09:05");
    expect(fmtClock(ts, "Asia/Tokyo", ts)).toBe("18:05");
    expect(fmtClock(ts, "UTC", ts + 3 * 86_400_000)).toBe("19 Dec 09:05");
    const lateEvening = Date.UTC(2026, 11, 19, 23, 30);
    const pastMidnight = Date.UTC(2026, 11, 20, 0, 10);
    expect(fmtClock(lateEvening, "Asia/Tokyo", pastMidnight)).toBe("08:30");
    expect(fmtClock(lateEvening, "UTC", pastMidnight)).toBe("19 Dec 23:30");
    expect(fmtClock(pastMidnight, "America/New_York", lateEvening + 86_400_000)).toBe("19 Dec 19:10");
  });
});

const row = (symbol: string, change: number, volume: number, extra: Partial<{ funding: number; next: number; hours: number; tradfi: boolean }> = {}): BoardRow => [
  symbol, 1, change, volume, extra.funding ?? 0.0001, extra.next ?? 1, extra.hours ?? 8, extra.tradfi ?? false,
];

describe("board choices", () => {
  it.each([
    ["$pepe", ["1000PEPEUSDT", "BTCUSDT"], "1000PEPEUSDT"],
    ["$pepe", [], "PEPEUSDT"],
    ["ETHUSDC", ["ETHUSDT"], undefined],
    ["ETHUSDC", [], "ETHUSDC"],
    [" eth ", ["ETHUSDT"], "ETHUSDT"],
    ["btc-?", ["BTCUSDC"], "BTCUSDC"],
    ["!!", ["BTCUSDT"], undefined],
  ])("the search %j with a board of %j opens %s", (typed, board, expected) => {
    expect(resolveTicker(cleanTicker(typed), new Set(board))).toBe(expected);
  });

  it("moves now: no TradFi, nothing under 20M of volume, at most eight by the size of the move", () => {
    const rows = [
      row("GOLDUSDT", 40, 1e9, { tradfi: true }),
      row("THINUSDT", -50, 19_999_999),
      ...Array.from({ length: 10 }, (_, index) => row(`C${index}USDT`, index % 2 ? index : -index, 2e7)),
    ];
    expect(movingNow(rows).map((r) => r[0])).toEqual(["C9USDT", "C8USDT", "C7USDT", "C6USDT", "C5USDT", "C4USDT", "C3USDT", "C2USDT"]);
  });

  it("keeps the board cards' rows by volume, TradFi, direction and, for funding, a known next funding time", () => {
    const rows = [
      row("AUSDT", 5, 2e6, { funding: -0.002 }), row("BUSDT", -3, 2e6, { funding: 0.01, next: 0 }), row("CUSDT", 9, 5e5),
      row("DUSDT", 1, 3e6, { tradfi: true }), row("EUSDT", -8, 2e6), row("FUSDT", 0, 2e6),
    ];
    const filter = { rows: 10, minVol: 1e6, tradfi: false };
    expect(boardRows("gainers", rows, filter).map((r) => r[0])).toEqual(["AUSDT"]);
    expect(boardRows("gainers", rows, { ...filter, tradfi: true }).map((r) => r[0])).toEqual(["AUSDT", "DUSDT"]);
    expect(boardRows("losers", rows, { ...filter, tradfi: true }).map((r) => r[0])).toEqual(["EUSDT", "BUSDT"]);
    expect(boardRows("losers", rows.filter((r) => (r[2] ?? 0) >= 0), filter)).toEqual([]);
    expect(boardRows("funding", rows, { ...filter, minVol: 0 }).map((r) => r[0])).toEqual(["AUSDT", "CUSDT", "EUSDT", "FUSDT"]);
    expect(boardRows("gainers", rows, { ...filter, rows: 1 })).toHaveLength(1);
  });

  it.each([
    [0.000125, 8, "+0.0125% /8h"],
    [-0.0005, 4, "-0.0500% /4h"],
    [0.0001, null, "+0.0100% /8h"],
  ])("funding %s at %s h reads %s", (rate, hours, expected) => expect(fundingText(rate, hours)).toBe(expected));
});
