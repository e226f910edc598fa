import { describe, expect, it } from "vitest";
import { parseTimeframe } from "./timeframe";

describe("custom timeframes", () => {
  it.each([
    ["45s", 0.75], ["120s", 2], ["2h", 120], ["7", 7], ["90", 90], ["3d", 4320], ["1w", 10080], [" 2 H ", 120],
    ["59s", 59 / 60], ["72000s", 1200], ["14d", 20160], ["2w", 20160],
  ])("%s is %s minutes", (text, minutes) => {
    expect(parseTimeframe(text)).toBeCloseTo(minutes, 9);
  });

  it.each(["90s", "21d", "0", "0s", "72060s", "3w", "", "h", "1.5h", "-5", "5x", "5 m m"])("%j is refused", (text) => {
    expect(parseTimeframe(text)).toBeUndefined();
  });
});
