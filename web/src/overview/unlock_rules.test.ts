import { describe, expect, it } from "vitest";
import { emptyForm, formOf, parseAmount, readForm, withEntry, type Manual, type ManualForm } from "./manual_entry";
import { gridStep, gridValues, marketEnd, matchCoins, panelRange, pathBounds, pathLegend, type UnlockCoin } from "./unlock_coin_rules";
import { fmtCalendarDate, fmtRelative, fmtShare, fmtTokens, fmtUnlockUsd, shareColour } from "./unlock_formats";
import { emptyText, fillDefaults, groupDays, matchesQuery, readItem, recipientGroups, shownItems, summaryText } from "./unlock_rules";

const now = Date.UTC(2026, 11, 19, 12, 0);
const hour = 3_600_000;
const day = 24 * hour;

describe("unlock formats", () => {
  it.each([
    [fmtTokens(169_860_000), "169.86M"],
    [fmtTokens(2_500_000_000), "2.50B"],
    [fmtTokens(1_250), "1.3K"],
    [fmtTokens(999), "999"],
    [fmtUnlockUsd(1_500_000), "$1.5M"],
    [fmtUnlockUsd(25_000), "$25K"],
    [fmtUnlockUsd(3_210_000_000), "$3.21B"],
    [fmtUnlockUsd(640), "$640"],
    [fmtShare(0.004), "<0.01%"],
    [fmtShare(0.01), "0.01%"],
    [fmtShare(12.345), "12.35%"],
    [shareColour(5), "#f0646e"],
    [shareColour(1), "#f0c05a"],
    [shareColour(0.99), ""],
    // under a minute still reads a whole minute
    [fmtRelative(now + 30_000, now), "in 1m"],
    [fmtRelative(now - 26 * hour, now), "1d 2h ago"],
    [fmtRelative(now + 3 * hour + 5 * 60_000, now), "in 3h 5m"],
    [fmtRelative(now - 59 * 60_000, now), "59m ago"],
    [fmtCalendarDate(Date.UTC(2025, 2, 14, 23, 59)), "14 Mar 2025"],
    // the British short September is written "Sep" here, whatever the browser's Intl says
    [fmtCalendarDate(Date.UTC(2025, 8, 1)), "1 Sep 2025"],
  ])("%s reads %s", (text, expected) => expect(text).toBe(expected));
});

const item = (extra: Record<string, unknown>) =>
  readItem({ ts: now + day, coin: "ARB", symbol: "ARBUSDT", name: "Arbitrum", slug: "arbitrum", usd: 5e6, tokens: 1e7, pct_circ: 2, insider_pct: 0, allocs: [], ...extra });

describe("calendar rules", () => {
  const settings = fillDefaults({ type: "unlocks" });

  it("finds items by coin, symbol or a word of the name, and a query lifts every filter", () => {
    const arb = item({});
    expect([["arb", true], ["arbusdt", true], ["one", false]].map(([query]) => matchesQuery(item({ name: "Arbitrum One" }), String(query)))).toEqual([true, true, true]);
    expect(matchesQuery(arb, "rum")).toBe(false);
    const small = item({ coin: "ARX", symbol: "", usd: 10, pct_circ: null, ts: now + 60 * day });
    expect(shownItems([arb, small], settings, "", now)).toEqual([arb]);
    expect(shownItems([small, arb], settings, "ar", now).map((row) => row.coin)).toEqual(["ARB", "ARX"]);
    const past = item({ ts: now - day });
    expect(shownItems([arb, past], { ...settings, uPast: true }, "arb", now)).toEqual([past]);
  });

  it.each([
    ["a null share counts as 0 % for Big only", { pct_circ: null }, false],
    ["a share under the bar", { pct_circ: 0.5 }, false],
    ["a value under the bar", { usd: 999_999 }, false],
    ["both at the bar", { pct_circ: 1, usd: 1_000_000 }, true],
  ])("%s", (_name, extra, shown) => expect(shownItems([item(extra)], settings, "", now)).toHaveLength(shown ? 1 : 0));

  it("lists past unlocks newest first within the window", () => {
    const rows = [item({ ts: now - 2 * day }), item({ ts: now - day }), item({ ts: now - 8 * day })];
    expect(shownItems(rows, { ...settings, uPast: true }, "", now).map((row) => row.ts)).toEqual([now - day, now - 2 * day]);
  });

  it("merges one coin and name of one local day into one row and leaves the items alone", () => {
    const first = item({ ts: now + 2 * hour, tokens: 100, usd: 10, pct_circ: 1, insider_pct: 100, allocs: [{ to: "Team", cat: "insiders", tokens: 100 }] });
    const second = item({ ts: now + hour, tokens: 300, usd: 30, pct_circ: null, insider_pct: 0, allocs: [{ to: "Fund", cat: "ecosystem", tokens: 300 }] });
    const third = item({ ts: now + 3 * hour, tokens: 100, usd: 10, pct_circ: 0.5 });
    const other = item({ ts: now + hour, coin: "OP", name: "Optimism" });
    const days = groupDays([second, first, third, other], "UTC");
    expect(days).toHaveLength(1);
    const merged = days[0]!.rows[0]!;
    expect(merged).toMatchObject({ ts: now + hour, tokens: 500, usd: 50, pct_circ: 1.5, insider_pct: 20 });
    expect(merged.allocs.map((alloc) => alloc.to)).toEqual(["Fund", "Team"]);
    expect(days[0]!.rows[1]!.coin).toBe("OP");
    expect(first.tokens).toBe(100);
    // 23:00 UTC is the next day in Tokyo
    expect(groupDays([item({ ts: Date.UTC(2026, 11, 20, 14) }), item({ ts: Date.UTC(2026, 11, 20, 16) })], "Asia/Tokyo")).toHaveLength(2);
  });

  it("groups recipients by name, category label or Other, marking insiders, largest first", () => {
    const groups = recipientGroups([
      { to: "", cat: "privateSale", cat_name: "Investors", tokens: 5 },
      { to: "Team", cat: "ecosystem", tokens: 1 },
      { to: "Team", cat: "insiders", tokens: 2 },
      { tokens: 4 },
    ]);
    expect(groups).toEqual([
      { name: "Investors", tokens: 5, insider: true },
      { name: "Other", tokens: 4, insider: false },
      { name: "Team", tokens: 3, insider: true },
    ]);
  });

  it("sums the rows in the summary and names the query with the filters off", () => {
    const rows = [item({ usd: 1e6, pct_circ: 1 }), item({ usd: 5e5 })];
    expect(summaryText(rows, settings, "")).toBe("2 unlocks · $1.50M · 1 big");
    expect(summaryText(rows.slice(1), settings, "  arb ")).toBe('1 unlock · $500.0K · 0 big · all upcoming unlocks of "arb", filters off');
  });
});

describe("your unlocks form", () => {
  it.each([
    ["169.86M", 169_860_000],
    ["1,250,000", 1_250_000],
    ["2.5b", 2_500_000_000],
    ["1_000 k", 1_000_000],
    ["12x", undefined],
    ["1.2.3", undefined],
    ["", undefined],
  ])("reads %s as %s", (text, value) => expect(parseAmount(text)).toBe(value));

  const form = (extra: Partial<ManualForm>): ManualForm => ({ ...emptyForm(), coin: "ALLO", date: "2026-03-14", tokens: "10M", ...extra });

  it.each([
    ["no ticker", { coin: " " }, "Enter the ticker"],
    ["no date, which is checked before the tokens", { date: "", tokens: "" }, "Pick the unlock date"],
    ["no tokens", { tokens: "0" }, "Enter the token amount, e.g. 169.86M"],
    ["a bad supply", { circ: "lots" }, "Circulating supply: a number like 255M, or leave it empty"],
    ["a share of 0", { recipients: [{ to: "Seed", cat: "privateSale", share: "0" }] }, 'Recipient "Seed": give its share of the unlock in %'],
    ["a share of 120 without a name", { recipients: [{ to: "", cat: "privateSale", share: "120" }] }, 'Recipient "Investors": give its share of the unlock in %'],
    ["a name without a share", { recipients: [{ to: "Team", cat: "insiders", share: "" }] }, 'Recipient "Team": give its share of the unlock in %'],
  ])("refuses %s", (_name, extra, error) => expect(readForm(form(extra), "")).toEqual({ error }));

  it("reads the time as UTC, shares with a comma, and skips empty recipient rows", () => {
    const read = readForm(
      form({ time: "", circ: "255M", recipients: [{ to: " Seed ", cat: "privateSale", share: "12,5%" }, { to: "", cat: "insiders", share: "" }] }),
      "m1",
    );
    expect(read).toEqual({
      entry: { id: "m1", coin: "ALLO", name: "", ts: Date.UTC(2026, 2, 14), tokens: 10_000_000, circ: 255_000_000, allocs: [{ to: "Seed", cat: "privateSale", tokens: 1_250_000 }] },
    });
  });

  it("refills the form from an entry with shares of at most two decimals, and saves in place", () => {
    const entry: Manual = { id: "a", coin: "ALLO", name: "Allora", ts: Date.UTC(2026, 2, 14, 9, 30), tokens: 3e6, circ: 0, allocs: [{ to: "Seed", cat: "privateSale", tokens: 1e6 }, { to: "", cat: "insiders", tokens: 1.5e6 }] };
    expect(formOf(entry)).toEqual({
      coin: "ALLO", name: "Allora", date: "2026-03-14", time: "09:30", tokens: "3000000", circ: "",
      recipients: [{ to: "Seed", cat: "privateSale", share: "33.33" }, { to: "", cat: "insiders", share: "50" }],
    });
    const other: Manual = { ...entry, id: "b" };
    expect(withEntry([entry, other], { ...entry, tokens: 1 }).map((kept) => kept.tokens)).toEqual([1, 3e6]);
    expect(withEntry([entry], { ...entry, id: "" })).toHaveLength(2);
  });
});

describe("coin view rules", () => {
  const coin = (ticker: string, symbol = "", name = ticker) => ({ slug: ticker.toLowerCase(), coin: ticker, name, symbol, next: 0 }) as UnlockCoin;

  it("ranks the exact ticker, then Binance coins, then shorter tickers", () => {
    const coins = [coin("ARKM"), coin("ARPA", "ARPAUSDT"), coin("ARB", "ARBUSDT"), coin("AR"), coin("XYZ", "", "Solar")];
    expect(matchCoins(coins, " $ar").map((entry) => entry.coin)).toEqual(["AR", "ARB", "ARPA", "XYZ", "ARKM"]);
    expect(matchCoins(coins, "")).toEqual([]);
  });

  it.each([
    [[-5, 5], 5, [-5, 0, 5]],
    [[-3, 2], 5, [-5, 0, 5]],
    [[-12, 40], 15, [0, 15, 30]],
  ])("bounds around %j step by %s to %j", (points, step, values) => {
    const bounds = pathBounds(points);
    expect(gridStep(bounds)).toBe(step);
    expect(gridValues(bounds).slice(0, 3)).toEqual(values);
  });

  it.each([
    ["a path with both halves", [[-14, 0], [0, 10], [14, 21]], "+10.0% in the 14 days before · +10.0% in the 14 days after"],
    ["a path ending at day 0", [[-14, 0], [0, -4]], "-4.0% in the 14 days before"],
    ["a path without day 0", [[-14, 0], [-1, 3]], ""],
  ])("writes the legend of %s", (_name, points, text) => expect(pathLegend(points as Array<[number, number]>)).toBe(text));

  it("ends the market chart at now unless the next unlock is within two weeks", () => {
    expect(marketEnd(now, now + 20 * day)).toBe(now);
    expect(marketEnd(now, now + 5 * day)).toBe(now + 5.5 * day);
    expect(marketEnd(now, 0)).toBe(now);
  });

  it.each([
    ["values and the reference", [2, 3], 1, { shownLow: 1, shownHigh: 3 }],
    // the price panel has no reference line
    ["values alone", [2, 3], undefined, { shownLow: 2, shownHigh: 3 }],
    ["nothing finite", [Number.NaN], 1, { shownLow: 0, shownHigh: 1 }],
    ["one flat value", [1], 1, { shownLow: 1 - 1e-6, shownHigh: 1 + 1e-6 }],
  ])("fits a panel to %s", (_name, values, reference, bounds) => {
    const range = panelRange(values, reference);
    expect(range).toMatchObject(bounds);
    expect(range.high - range.shownHigh).toBeCloseTo((bounds.shownHigh - bounds.shownLow) * 0.08, 12);
  });
});

describe("unlock card's empty text", () => {
  const list = (ok: boolean, note: string) => ({ items: [], ok, note, updated: 0 });
  const settings = fillDefaults({ type: "unlocks" });
  it.each([
    ["before the first answer", undefined, "Loading DefiLlama's unlock data… (waiting)"],
    ["while the first download runs", list(false, "loading DefiLlama's unlock data"), "Loading DefiLlama's unlock data… (loading DefiLlama's unlock data)"],
    ["after a failed download", list(false, "DefiLlama did not answer (Could not resolve host: defillama-datasets.llama.fi), retrying"),
      "DefiLlama did not answer (Could not resolve host: defillama-datasets.llama.fi), retrying"],
    ["after a download with nothing in the window", list(true, "2 coins"), "No unlocks in this window"],
  ])("%s", (_name, answer, want) => expect(emptyText(answer, settings, "")).toBe(want));
});
