import { describe, expect, it } from "vitest";
import { changeTone, metricText, readStats, type StatsRow } from "./stats_format";

describe("market data formats", () => {
  it.each([
    [0.05, "%", "0.0500%"], [0, "%", "0.00%"], [-0.05, "%", "-0.0500%"], [0.1, "%", "0.10%"], [12.345, "%", "12.35%"],
    [1234567, "usd", "$1.23M"], [2.5, "x", "2.50×"], [1.23456, "ln", "1.235"], [42.1234, "", "42.12"], [1234.5, "coins", "1235"],
    [null, "usd", "n/a"], [Number.NaN, "%", "n/a"],
  ])("%s %j reads %s", (value, unit, text) => {
    expect(metricText(value, unit)).toBe(text);
  });

  const row = (key: string, label: string, value: number | null): StatsRow => ({ key, label, value, unit: "%", tag: "", note: "" });
  it.each([
    [row("chg24", "24h", -1), "down"], [row("ath_chg", "From ATH", 3), "up"], [row("x", "Price change 7d", null), "up"],
    [row("mcap", "Market cap", -5), ""],
  ])("colours %o as %j", (metric, tone) => expect(changeTone(metric)).toBe(tone));

  it("reads an answer with missing and mistyped parts as empty", () => {
    const stats = readStats({ symbol: "BTCUSDT", stress: { score: "high", components: [null, { name: "oi" }] }, rows: [{ key: "mcap", value: "1" }], class: "crypto" });
    expect(stats).toEqual({
      symbol: "BTCUSDT", ts: 0,
      stress: { score: 0, label: "", components: [{ name: "oi", weight: 0, score: 0, desc: "" }] },
      narrative: [], rows: [{ key: "mcap", label: "", value: null, unit: "", tag: "", note: "" }], baseline_ok: false,
      baseline_error: "",
    });
  });
});
