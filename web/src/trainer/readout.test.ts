import { describe, expect, it } from "vitest";
import type { PlanFields } from "./plan_form";
import { readout } from "./readout";

const plan = (change: Partial<PlanFields>): PlanFields => ({
  side: "long", market: false, e1price: 100, e1pct: 100, e2on: false, sl: 96, tps: [{ price: 110, pct: 100 }, {}, {}], be: false, tag: "", note: "", ...change,
});
const read = (change: Partial<PlanFields>, lastClose: number | null = 101) => readout({ fields: plan(change), lastClose, account: 10_000, riskPct: 1 });
const line = (change: Partial<PlanFields>, label: string, lastClose?: number | null) => read(change, lastClose).lines.find((item) => item.label === label)?.value;
const texts = (change: Partial<PlanFields>, lastClose?: number | null) => read(change, lastClose).messages.map((message) => message.text);

const twoEntries: Partial<PlanFields> = { e1pct: 50, e2on: true, e2price: 98, tps: [] };
const losingSide = "Stop loss must be on the losing side of every entry.";

describe("plan read-out", () => {
  it.each([
    ["two entries risk a blended distance", twoEntries, "Risk (1R)", "$100.00"],
    ["two entries size the blended position", twoEntries, "Position", "3300.00 USDT notional"],
    ["two entries show their blend", twoEntries, "Blended entry (both fill)", "99.0000"],
    ["two entries show both distances", twoEntries, "Distance to SL", "3.03% (e1 only 4.00%)"],
    ["one entry's distance", { sl: 95 }, "Distance to SL", "5.00%"],
    ["a target's R:R", { sl: 95 }, "TP1 R:R", "2.00"],
    ["a target on the wrong side", { tps: [{ price: 90, pct: 100 }, {}, {}] }, "TP1 R:R", "wrong side"],
    ["an even split of two targets", { sl: 95, tps: [{ price: 110, pct: 50 }, { price: 120, pct: 50 }, {}] }, "Plan R (all TPs hit)", "+3.00R"],
    ["the second target counts on from the first priced one", { sl: 95, tps: [{}, { price: 120, pct: 100 }, {}] }, "TP1 R:R", "4.00"],
    ["entry 2 on but unpriced leaves entry 1 whole", { e1pct: 50, e2on: true, sl: 95 }, "Position", "2000.00 USDT notional"],
  ])("%s", (_name, change, label, want) => expect(line(change, label)).toBe(want));

  it.each([
    ["a stop above a long entry", { sl: 101 }],
    ["a stop between two long entries", { e1pct: 50, e2on: true, e2price: 97, sl: 98 }],
    ["a stop below a short entry", { side: "short" as const, sl: 99 }],
  ])("%s shows only the losing-side error", (_name, change) => {
    const result = read(change);
    expect(result.lines).toEqual([]);
    expect(result.messages).toEqual([{ text: losingSide, tone: "error" }]);
  });

  it("asks for entry and stop before anything else", () => {
    expect(texts({ sl: undefined })).toEqual(["Set entry and stop loss."]);
    expect(texts({ market: true, e1price: undefined }, null)).toEqual(["Set entry and stop loss."]);
  });

  it("warns when the target sizes do not add up", () => {
    expect(texts({ tps: [{ price: 110, pct: 100 }, { price: 120, pct: 50 }, {}] })).toEqual(["TP sizes add up to 150%, need 100%."]);
  });

  it("warns of a limit entry that is already marketable", () => {
    const warning = "Entry 1 limit is already marketable: it will fill at the next open as a taker.";
    expect(texts({ e1price: 102 }, 101)).toEqual([warning]);
    expect(texts({ e1price: 100 }, 101)).toEqual([]);
    expect(texts({ market: true }, 101)).toEqual([]);
  });
});
