import { describe, expect, it } from "vitest";
import { fmtCell } from "./cell_text";
import type { ChartCandle } from "./candles";
import { cellsReadable, medianBarHeight } from "./detail";
import type { FootprintCell } from "./footprint_bar";
import { bidAskMinSpacing, columnLayout } from "./footprint_layout";
import { imbalances } from "./imbalance";
import { autoGroupFor, groupTicksOf } from "./row_size";

describe("automatic row size", () => {
  it.each([
    ["rows of 20 px stay", 20, 1, 1],
    ["rows of 9 px stay", 9, 1, 1],
    ["rows of 40 px stay", 40, 1, 1],
    ["rows of 8 px grow to the smallest 1-2-5 size giving 11 px", 8, 1, 2],
    ["rows of 2 px per tick at size 2 go to 10", 2, 2, 10],
    ["rows of 41 px shrink", 41, 1, 1],
    ["0.3 px per tick needs 37 ticks: 50", 0.3, 1, 50],
    ["100 px per tick at size 5 goes back to 1", 100, 5, 1],
    ["a flat scale needs more than the ladder holds: 1", 0, 1, 1],
    ["0.000003 px per tick: 5000000", 0.000003, 1, 5000000],
  ])("%s", (_, pxPerTick, current, next) => {
    expect(autoGroupFor(pxPerTick, current)).toBe(next);
  });

  it.each([
    ["9 px rows under a 12 px font grow to show it", 9, 1, 12, 2],
    ["12 px rows under a 12 px font stay", 12, 1, 12, 1],
    ["1.5 px per tick with a 12 px font need 8 ticks: 10", 1.5, 1, 12, 10],
    ["a font below 9 px keeps the 9 px bound", 9, 1, 6, 1],
  ])("%s", (_, pxPerTick, current, font, next) => {
    expect(autoGroupFor(pxPerTick, current, font)).toBe(next);
    expect(pxPerTick * autoGroupFor(pxPerTick, current, font)).toBeGreaterThanOrEqual(font);
  });

  it("a fixed multiple wins over the automatic size", () => {
    expect(groupTicksOf(4.4, 50)).toBe(4);
    expect(groupTicksOf(0.2, 50)).toBe(1);
    expect(groupTicksOf(0, 20)).toBe(20);
  });
});

describe("wide-cell threshold", () => {
  const bar = (low: number, high: number): ChartCandle => ({ time: 0, open: low, high, low, close: high, volume: 0, tb: 0, sv: 0, stb: 0 });
  const y = (price: number) => -price;

  it.each([
    ["12 px bars 40 px tall", 12, 40, true],
    ["11.9 px bars", 11.9, 100, false],
    ["bars 39 px tall", 30, 39, false],
    ["no measurable height", 12, undefined, true],
  ])("%s", (_, spacing, height, wide) => {
    expect(cellsReadable(spacing, height)).toBe(wide);
  });

  it("takes the median of the sampled heights", () => {
    const candles = [bar(0, 10), bar(0, 50), bar(0, 45), bar(0, 100), bar(0, 5)];
    expect(medianBarHeight(candles, 0, 4, y)).toBe(45);
    expect(medianBarHeight(candles, 0, 4, () => null)).toBeUndefined();
  });

  it("samples with a stride of a fortieth of the visible bars", () => {
    const candles = Array.from({ length: 400 }, (_, i) => bar(0, i));
    let calls = 0;
    medianBarHeight(candles, 0, 399, (price) => (calls++, price));
    expect(calls).toBe(2 * 45); // stride 9 over bars 0 to 399
  });
});

describe("imbalances", () => {
  const cells: FootprintCell[] = [
    [100, 10, 5],
    [101, 2, 30], // ask 30 against the bid 10 of row 100: buy
    [102, 40, 1], // bid 40 against the ask 12 of row 103: sell
    [103, 0, 12],
  ];
  const marks = (list: FootprintCell[], ratio: number, min = 0) =>
    imbalances(list, { ratio, min }).map(({ buy, sell }) => (buy ? "B" : "") + (sell ? "S" : "") || "-");

  it.each([
    ["ratio 3", 3, 0, ["-", "B", "S", "-"]],
    ["ratio 0 marks nothing", 0, 0, ["-", "-", "-", "-"]],
    ["a minimum of 35 leaves only the bid of 40", 3, 35, ["-", "-", "S", "-"]],
    ["ratio 4: 30 < 4 × 10 and 40 < 4 × 12", 4, 0, ["-", "-", "-", "-"]],
  ])("%s", (_, ratio, min, expected) => {
    expect(marks(cells, ratio, min)).toEqual(expected);
  });

  it("a cell whose row below is missing never shows a buy imbalance", () => {
    expect(marks([[5, 0, 1e9], [7, 1, 1]], 3)).toEqual(["-", "-"]);
  });

  it("a zero bid below a traded ask is an imbalance", () => {
    expect(marks([[5, 0, 0], [6, 0, 1]], 3)).toEqual(["-", "B"]);
  });
});

describe("fmtCell", () => {
  it.each([
    [0, "0"],
    [-0, "0"],
    // below 1: the first two significant digits, sign included, never "-0"
    [0.043, "0.043"],
    [0.35, "0.35"],
    [0.4, "0.4"],
    [-0.3, "-0.3"],
    [-0.0004, "-0.0004"],
    [0.00000012, "0.00000012"],
    [0.996, "1"],
    // 1 and more: whole numbers, thousands and millions
    [2.47, "2"],
    [-2.47, "-2"],
    [12.5, "13"],
    [999.4, "999"],
    [1000, "1K"],
    [1499, "1K"],
    [1500, "2K"],
    [-1500, "-2K"],
    [999999, "1000K"],
    [1000000, "1M"],
    [1250000, "1.3M"],
    [2500000, "2.5M"],
    [12000000, "12M"],
  ])("%s → %s", (value, text) => {
    expect(fmtCell(value)).toBe(text);
  });
});

describe("column layout", () => {
  it.each([
    ["wide bid-and-ask columns", 100, 12, 20, "bidask", { bidAsk: true, font: 12, strip: 26, centreW: 18, bodyW: 6, rowGap: 2 }],
    ["the font shrinks with the column", 40, 12, 20, "bidask", { font: 10, narrow: true, bidAsk: false, strip: 0, thinCandle: true }],
    ["rows lower than the font hide the numbers", 100, 12, 11, "bidask", { fits: false, bidAsk: false }],
    ["delta numbers never use the bid-and-ask layout", 100, 12, 20, "delta", { bidAsk: false, cellOffset: 6 }],
    ["narrow 12 px bars: no thin candle, cell from the left", 12.8, 12, 20, "bidask", { font: 6, thinCandle: false, cellOffset: 0 }],
  ])("%s", (_, spacing, font, rowPx, numbers, expected) => {
    expect(columnLayout(spacing, font, rowPx, numbers)).toMatchObject(expected);
  });

  // the spacing Appearance quotes: bid and ask apart from it on, the delta a pixel below it
  it.each([
    [7, 55.1],
    [12, 94.5],
    [16, 126],
  ])("with a %i px font bid and ask show from %f px per bar", (font, spacing) => {
    const least = bidAskMinSpacing(font);
    expect(least).toBeCloseTo(spacing, 1);
    expect(columnLayout(least, font, 40, "bidask").bidAsk).toBe(true);
    expect(columnLayout(least - 1, font, 40, "bidask")).toMatchObject({ bidAsk: false, narrow: true, fits: true });
  });
});
