import { describe, expect, it } from "vitest";
import { buildPlan, evenSizes, expireMinutes, priceForm, readNumber, rForm, type PlanFields } from "./plan_form";

const fields = (change: Partial<PlanFields> = {}): PlanFields => ({
  side: "long", market: false, e1price: 100, e1pct: 100, e2on: false, sl: 95, tps: [{ price: 110, pct: 100 }, {}, {}], be: true, tag: " breakout ", note: "", ...change,
});

describe("plan forms", () => {
  it.each([
    ["a price of 1 or more has four decimals", priceForm(1234.5), "1234.5000"],
    ["a smaller price has five significant digits", priceForm(0.0123456), "0.012346"],
    ["R of zero has its plus", rForm(0), "+0.00R"],
    ["negative R keeps its minus", rForm(-1.155), "-1.16R"],
  ])("%s", (_name, got, want) => expect(got).toBe(want));

  it.each([
    ["empty", "", undefined],
    ["blank", "  ", undefined],
    ["a number", " 12.5 ", 12.5],
    ["text", "abc", undefined],
  ])("a number field reads %s", (_name, text, want) => expect(readNumber(text)).toBe(want));

  it.each([
    ["three targets", [true, true, true], [33.33, 33.33, 33.34]],
    ["only TP1", [true, false, false], [100, 0, 0]],
    ["TP1 and TP3", [true, false, true], [50, 0, 50]],
  ])("Even TPs of %s", (_name, priced, want) => expect(evenSizes(priced)).toEqual(want));

  it.each([
    ["3 bars on 15m", 3, "15m" as const, 45],
    ["2 bars on 4h", 2, "4h" as const, 480],
    ["0 bars", 0, "15m" as const, null],
    ["empty", undefined, "15m" as const, null],
    ["negative", -2, "1h" as const, null],
  ])("expiry of %s", (_name, bars, tf, want) => expect(expireMinutes(bars, tf)).toBe(want));

  it("sends a market entry without a price", () => {
    const plan = buildPlan(fields({ market: true, e1price: undefined }), "1h");
    expect(plan?.entry1).toEqual({ price: null, pct: 100 });
    expect(plan?.entry2).toBeNull();
  });

  it("sends two entries, the priced targets and trimmed texts", () => {
    const plan = buildPlan(fields({ e1pct: 60, e2on: true, e2price: 98, tps: [{ price: 110, pct: 50 }, {}, { price: 130 }], expire: 3 }), "15m");
    expect(plan).toEqual({
      side: "long", entry1: { price: 100, pct: 60 }, entry2: { price: 98, pct: 40 }, sl: 95,
      tps: [{ price: 110, pct: 50 }, { price: 130, pct: 0 }], be_after_tp1: true, expire_minutes: 45, tag: "breakout", note: "",
    });
  });

  it("sends nothing without entry 1 or a stop", () => {
    expect(buildPlan(fields({ e1price: undefined }), "1h")).toBeNull();
    expect(buildPlan(fields({ sl: undefined }), "1h")).toBeNull();
  });
});
