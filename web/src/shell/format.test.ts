import { describe, expect, it } from "vitest";
import { fmtBytes, fmtNum, fmtVol, tfLabel } from "./format";

describe("formatters", () => {
  const cases: Array<[string, string, string]> = [
    ["sub-minute timeframe in seconds", tfLabel(0.75), "45s"],
    ["a week", tfLabel(10080), "1W"],
    ["whole days", tfLabel(2880), "2d"],
    ["whole hours", tfLabel(240), "4h"],
    ["90 minutes is not whole hours", tfLabel(90), "90m"],
    ["thousands with one decimal", fmtNum(12345), "12.3K"],
    ["below one gets two more digits", fmtNum(0.1234), "0.1234"],
    ["negative millions keep their sign", fmtNum(-2.5e6), "-2.50M"],
    ["billions", fmtNum(3.2e9, 1), "3.2B"],
    ["hundreds drop decimals", fmtNum(123.4), "123"],
    ["between one and a hundred", fmtNum(12.345), "12.35"],
    ["volume zero", fmtVol(0), "0"],
    ["small volume", fmtVol(0.5), "0.500"],
    ["volume thousands", fmtVol(1500), "1.5K"],
    ["volume millions", fmtVol(2_340_000), "2.3M"],
    ["volume tens", fmtVol(12.34), "12.3"],
    ["tiny byte counts round up to 1 KB", fmtBytes(200), "1 KB"],
    ["megabytes", fmtBytes(2_500_000), "2.5 MB"],
    ["gigabytes", fmtBytes(1_234_000_000), "1.23 GB"],
  ];
  it.each(cases)("%s", (_name, got, want) => expect(got).toBe(want));
});
