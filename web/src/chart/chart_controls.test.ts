import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { AxisLabels, changeText, countdownShown, countdownText, darkText, secondsLeft, textOn } from "./chart_controls";

const minute = 60000;
const hour = 60 * minute;

describe("countdown", () => {
  it.each([
    ["a weekly bar with 50 h left", 50 * 3600, 7 * 24 * hour, "2d 02h"],
    ["a daily bar under a day left", 23 * 3600 + 60, 24 * hour, "23:01:00"],
    ["a 4-hour bar", 3600 + 5 * 60 + 3, 4 * hour, "1:05:03"],
    ["a 5-minute bar", 299, 5 * minute, "04:59"],
    ["a 4-hour bar with 25 h is not in days", 25 * 3600, 4 * hour, "25:00:00"],
    ["nothing left", 0, minute, "00:00"],
  ])("%s shows %s", (_, left, tfMs, text) => {
    expect(countdownText(left, tfMs)).toBe(text);
  });

  it("rounds the time left up to whole seconds", () => {
    const open = Date.parse("2024-05-13T00:00:00Z");
    expect(secondsLeft(open + 0.5, 5 * minute)).toBe(300);
    expect(secondsLeft(open + 1500, 5 * minute)).toBe(299);
  });

  it("hides while the crosshair's line is within 12 px of it and returns after", () => {
    const y = 200;
    // the countdown covers y + 8 … y + 25; the band reaches 12 px beyond
    const shown = [150, 195, 196, 237, 238, 300, null].map((crossY) => countdownShown(y, 500, 70, crossY));
    expect(shown).toEqual([true, true, false, false, true, true, true]);
  });

  it.each([
    ["no close on the chart", null, 70],
    ["a close above the plot", -1, 70],
    ["a close in the bottom 10 px", 495, 70],
    ["no price scale", 200, 0],
  ])("hides with %s", (_, y, scale) => {
    expect(countdownShown(y, 500, scale, null)).toBe(false);
  });

  it.each([
    ["#ffffff", darkText],
    ["#f0b90b", darkText],
    ["#2ebd85", "#fff"],
    ["#f6465d", "#fff"],
    // luminance 0.6 exactly is not above it
    ["rgb(153, 153, 153)", "#fff"],
    ["rgb(154, 154, 154)", darkText],
  ])("text on %s is %s", (background, text) => {
    expect(textOn(background)).toBe(text);
  });
});

const bold = (text: string) => text.replace(/[0-9]/g, (d) => String.fromCodePoint(0x1d7ec + Number(d)));

describe("axis labels", () => {
  it("learns a 2.5 step and writes only multiples of 10 in bold digits", () => {
    const labels = new AxisLabels(() => 1);
    const out = [100, 102.5, 105, 107.5, 110].map((p) => labels.axisPrice(p));
    // the first label comes before any step is known
    expect(out).toEqual(["100.0", "102.5", "105.0", "107.5", bold("110.0")]);
    expect(labels.axisPrice(100)).toBe(bold("100.0"));
  });

  it("keeps the step through a distance off the ladder", () => {
    const labels = new AxisLabels(() => 0);
    [10, 20].forEach((p) => labels.axisPrice(p));
    expect(labels.axisPrice(33)).toBe("33");
    expect(labels.axisPrice(100)).toBe(bold("100"));
  });

  it.each([Number.NaN, Infinity, "abc" as unknown as number])("gives the plain label for %s", (price) => {
    const labels = new AxisLabels(() => 2);
    [1, 2].forEach((p) => labels.axisPrice(p));
    expect(labels.axisPrice(price)).toBe(Number(price).toFixed(2));
  });
});

const candle = (open: number, close: number): ChartCandle => ({ time: 0, open, high: close, low: open, close, volume: 1, tb: 0, sv: 0, stb: 0 });

describe("change figure", () => {
  it.each([
    ["against the previous close", candle(10, 11), candle(9, 10), { text: "+1.00 (+10.00%)", up: true }],
    ["a fall", candle(10, 9.5), candle(9, 10), { text: "−0.50 (−5.00%)", up: false }],
    ["the first candle against its own open", candle(8, 10), undefined, { text: "+2.00 (+25.00%)", up: true }],
    ["from 0", candle(0, 5), undefined, { text: "+5.00 (+0.00%)", up: true }],
  ])("%s", (_, bar, previous, want) => {
    expect(changeText(bar, previous, 2)).toEqual(want);
  });
});
