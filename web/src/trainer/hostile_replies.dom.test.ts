// @vitest-environment happy-dom
// Replies of any shape draw without throwing: a field of the wrong type reads as missing, a number that is not
// finite draws nothing, and markup in a text stays text.
import { describe, expect, it } from "vitest";
import { readPack, readRecorder, recorderText } from "./data_status";
import { miniCharts, panelCard } from "./metrics_panel";
import { noTradeBox, resultBox } from "./results";
import { statsBody } from "./stats_view";

const markup = "<img src=x onerror=alert(1)>";
const shapes: unknown[] = [
  null, undefined, 7, "text", [], {}, [markup],
  { trade: markup, analysis: [1], result: 5, stats: "x", no_trade: null, groups: {}, options: 3 },
  {
    available: true, price: markup, change_24h: markup, score: { score: Number.NaN, used: "3", components: [null, { name: markup }] },
    badges: [null, { cls: markup, text: markup }], flags: [{ sev: 3, text: 5 }], rows: [{ label: markup, quality: "exact", note: markup }],
    warnings: [5, markup], fixes: "x", quirks: [null],
  },
  {
    trade: { fills: [{ kind: markup, price: "1", pnl: Number.POSITIVE_INFINITY }], log: [{ text: markup }], tps: "x", entry2: 5 },
    analysis: { net_r: Number.NaN, tp_reach: [{ index: markup, price: null, reached_after_ms: 1e300 }], sl_reached_after_ms: "x" },
    symbol: markup, decision_bars: Number.NaN,
  },
  {
    stats: { count: 3, hist: [{ lo: "a", hi: null, count: Number.NaN }, null], equity: [Number.NaN, "1", 1e308, -1e308], tp1: markup },
    no_trade: { count: "1" }, groups: [null, { key: markup }], options: { tags: [markup, 5] },
  },
  { funding: [[1, Number.NaN], "x", [null, 2]], oi: [[1, 1e308], [2, -1e308], 5] },
];
const label = (t: number) => String(t);

describe("hostile replies", () => {
  it("draw every builder without throwing, without markup and without NaN or Infinity", () => {
    for (const shape of shapes) {
      const built = [
        resultBox(shape, () => {}), noTradeBox(shape, () => {}), statsBody(shape, "tag"), panelCard(shape, markup), ...miniCharts(shape, label),
      ];
      for (const node of built) {
        expect(node.querySelector("img")).toBeNull();
        expect(node.innerHTML).not.toMatch(/NaN|Infinity/);
      }
      expect(() => [readRecorder(shape), readPack(shape), recorderText(shape)]).not.toThrow();
    }
  });
});
