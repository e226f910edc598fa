import { describe, expect, it } from "vitest";
import { bubbleRadius, drawBubbles, fmtBubble } from "./bubbles";
import { studyCanvas } from "./canvas_recorder.testing";
import type { TradeRow } from "./flow";
import { studyDefaults, type StudyOptions } from "./study_options";
import { insertByTime } from "./time_rows";

describe("bubble size and text", () => {
  it("grows from 24 px at the minimum to the 80 px cap at 100 times it", () => {
    expect([bubbleRadius(250000, 250000), bubbleRadius(25e6, 250000), bubbleRadius(1e6, 0)]).toEqual([24, 80, 80]);
  });

  it("writes billions, millions and thousands with one decimal below ten of the larger unit", () => {
    const cases: Array<[number, string]> = [[1.5e9, "1.5B"], [12e6, "12M"], [2.5e6, "2.5M"], [150e3, "150K"], [2500, "2.5K"], [999, "999"]];
    expect(cases.map(([value]) => fmtBubble(value))).toEqual(cases.map(([, text]) => text));
  });
});

describe("drawBubbles", () => {
  const row = (t: number, source: number, side = 1): TradeRow => [t, 100, 1, side, source, 1e6];
  const scene = { w: 400, h: 300, so: { ...studyDefaults } as StudyOptions, minNotional: 1e6, mask: 0b01, from: 10, to: 30,
    x: (t: number) => t * 10, y: () => 150, color: (name: string) => (name === "bubble-buy" ? "#00ff00" : "#ff0000") };

  it("draws the rows of the window from the mask's sources only", () => {
    const canvas = studyCanvas();
    drawBubbles(canvas.ctx, [row(5, 0), row(10, 0), row(20, 1), row(30, 0, 0), row(31, 0)], scene);
    expect(canvas.fills.map((fill) => [fill.arcs[0], fill.color])).toEqual([
      [[100, 150, 24], "rgba(0,255,0,0.42)"], [[300, 150, 24], "rgba(255,0,0,0.42)"],
    ]);
    expect(canvas.texts.map((text) => text.text)).toEqual(["1.0M", "1.0M"]);
  });

  it("keeps the list in time order as live rows come in", () => {
    const rows = [row(1, 0), row(5, 0)];
    for (const t of [7, 3, 5]) insertByTime(rows, row(t, 1));
    expect(rows.map((r) => [r[0], r[4]])).toEqual([[1, 0], [3, 1], [5, 0], [5, 1], [7, 1]]);
  });
});
