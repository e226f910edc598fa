import { describe, expect, it } from "vitest";
import { BlindClock } from "./blind_clock";
import { pricePrecision } from "./replay_chart";
import { defaultStartMs, olderBarsWanted, progressPct, progressText, readUtcField, stepCount, utcFieldValue } from "./trainer_rules";

const dayMs = 86_400_000;
const now = Date.UTC(2026, 5, 1, 12, 0);

describe("trainer page rules", () => {
  it.each([
    ["a majors coin listed long ago starts 30 days back", defaultStartMs(now - 100 * dayMs, now, "majors", true), now - 30 * dayMs],
    ["a small cap with required data starts 20 days back", defaultStartMs(now - 100 * dayMs, now, "shitcoins", true), now - 20 * dayMs],
    ["a small cap without required data starts 30 days back", defaultStartMs(now - 100 * dayMs, now, "shitcoins", false), now - 30 * dayMs],
    ["a coin listed 50 days ago starts 40 days after its listing", defaultStartMs(now - 50 * dayMs, now, "majors", false), now - 10 * dayMs],
  ])("%s", (_name, got, want) => expect(got).toBe(want));

  it.each([
    ["an empty box steps one bar", "", 1],
    ["zero steps one bar", "0", 1],
    ["a count steps that many", "7", 7],
    ["text steps one bar", "x", 1],
  ])("Step N: %s", (_name, text, want) => expect(stepCount(text)).toBe(want));

  it.each([
    ["4800 bars ask for 5000", 4800, 5000],
    ["500 bars ask for 500 more", 500, 1000],
    ["5000 bars ask for nothing", 5000, null],
  ])("older bars: %s", (_name, shown, want) => expect(olderBarsWanted(shown)).toBe(want));

  it.each([
    ["a total of 0 is 0 %", 5, 0, 0],
    ["done above the total is 100 %", 12, 10, 100],
    ["half", 5, 10, 50],
  ])("progress: %s", (_name, done, total, want) => expect(progressPct(done, total)).toBe(want));

  it("writes the progress label with a whole percent", () => {
    expect(progressText("BTCUSDT 1m", progressPct(1, 3))).toBe("BTCUSDT 1m… 33%");
  });

  it("reads and writes the start field in UTC", () => {
    const ms = Date.UTC(2026, 0, 2, 5, 0);
    expect(utcFieldValue(ms)).toBe("2026-01-02T05:00");
    expect(readUtcField("2026-01-02T05:00")).toBe(ms);
    expect(readUtcField("")).toBeNaN();
  });

  it.each([
    ["a tiny low takes seven decimals", 0.000123, 7],
    ["a price above 1000 keeps two", 60_000, 2],
    ["a price near 1 takes three", 1.5, 3],
    ["a low of 0.1 takes four", 0.1, 4],
    ["nothing positive keeps two", 0, 2],
  ])("precision: %s", (_name, low, want) => expect(pricePrecision(low)).toBe(want));
});

describe("blind clock", () => {
  const base = Date.UTC(2026, 2, 5, 0, 0) / 1000;
  it.each([
    ["36 hours after the base is day +1", new BlindClock(true, base).label(base + 36 * 3600), "D+1 12:00"],
    ["an hour before the base is day -1", new BlindClock(true, base).label(base - 3600), "D-1 23:00"],
    ["the base itself is day +0", new BlindClock(true, base).label(base + 7 * 3600), "D+0 07:00"],
    ["outside blind mode the UTC date", new BlindClock(false, base).label(base + 7 * 3600), "2026-03-05 07:00"],
    ["a blind axis day mark", new BlindClock(true, base).tickMark(base + 86_400, 2), "D+1"],
    ["a blind axis time mark", new BlindClock(true, base).tickMark(base + 3600, 3), "01:00"],
    ["a real axis year mark", new BlindClock(false, base).tickMark(base, 0), "2026"],
    ["a real axis month mark", new BlindClock(false, base).tickMark(base, 1), "Mar"],
    ["a real axis day mark", new BlindClock(false, base).tickMark(base, 2), "5"],
  ])("%s", (_name, got, want) => expect(got).toBe(want));
});
