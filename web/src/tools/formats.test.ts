import { describe, expect, it } from "vitest";
import { fmtCoin, fmtDateTime, fmtDollars, fmtPlain, fmtPrice6, fmtSig6, fmtSignedPct, fmtTime } from "./formats";

describe("tool formats", () => {
  const local = new Date(2026, 11, 19, 9, 5, 30).getTime();
  it.each([
    ["a local clock pads both parts", fmtTime(local), "09:05"],
    ["a date-time in the locale's short month", fmtDateTime(local, "en-US"), "Dec 19 09:05"],
    ["another locale orders day and month its way", fmtDateTime(local, "de-DE"), "19. Dez. 09:05"],
    ["a missing time", fmtDateTime(Number.NaN), "–"],
    ["a rise gets its plus", fmtSignedPct(5.26), "+5.3%"],
    ["zero has no sign", fmtSignedPct(0), "0.0%"],
    ["a fall keeps its minus", fmtSignedPct(-12.345, 0), "-12%"],
    ["a missing percent", fmtSignedPct(null), "–"],
    ["an infinite percent is missing", fmtSignedPct(Number.POSITIVE_INFINITY), "–"],
    ["a plain number has two decimals", fmtPlain(1.5), "1.50"],
    ["a plain number with stated decimals", fmtPlain(1.23456, 4), "1.2346"],
    ["a missing plain number", fmtPlain(undefined), "–"],
    ["billions of dollars", fmtDollars(1_234_000_000), "$1.23B"],
    ["millions of dollars", fmtDollars(4_560_000), "$4.56M"],
    ["thousands of dollars", fmtDollars(7_800), "$7.8K"],
    ["a few dollars", fmtDollars(9.99), "$9.99"],
    ["missing dollars", fmtDollars(null), "N/A"],
    ["infinite dollars are missing", fmtDollars(Number.NEGATIVE_INFINITY), "N/A"],
    ["six decimals trimmed of zeros", fmtPrice6(0.1234), "0.1234"],
    ["a whole price loses its point", fmtPrice6(42), "42"],
    ["past six decimals rounds", fmtPrice6(0.00000123), "0.000001"],
    ["a missing price", fmtPrice6(Number.NaN), "–"],
    ["six significant digits of a large price", fmtSig6(64123.456), "64123.5"],
    ["six significant digits of a small price", fmtSig6(0.0000123456789), "0.0000123457"],
    ["a tiny price is written out, not as an exponent", fmtSig6(1.5e-9), "0.0000000015"],
    ["a price above a million rounds to six digits", fmtSig6(12_345_678), "12345700"],
    ["zero", fmtSig6(0), "0"],
    ["a negative price keeps its sign", fmtSig6(-2.5), "-2.5"],
    ["a missing significant price", fmtSig6(null), "–"],
    ["a coin without its quote", fmtCoin("BTCUSDT"), "$BTC"],
    ["only a trailing quote goes", fmtCoin("USDTUSDC"), "$USDTUSDC"],
  ])("%s", (_name, got, want) => expect(got).toBe(want));
});
