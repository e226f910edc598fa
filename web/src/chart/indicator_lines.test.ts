import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { IndicatorLines } from "./indicator_lines";
import type { Indicator } from "./indicators";
import { fakeContext, fakeSurface } from "./surface_fake.testing";

const candles: ChartCandle[] = Array.from({ length: 30 }, (_, i) => ({
  time: 1714521600 + i * 60, open: 100, high: 101, low: 99, close: 100, volume: 1, tb: 0, sv: 0, stb: 0,
}));

// A chart whose bars sit 10 px apart and whose prices are their own y.
function stubChart() {
  const lines: Array<{ options: Record<string, unknown> }> = [];
  return {
    lines,
    addLineSeries: (options: Record<string, unknown>) => {
      const entry = { options: { ...options } };
      lines.push(entry);
      return {
        setData: () => {}, update: () => {}, priceToCoordinate: (price: number) => price,
        applyOptions: (o: Record<string, unknown>) => Object.assign(entry.options, o),
      };
    },
    removeSeries: () => {},
    timeScale: () => ({ coordinateToLogical: (x: number) => x / 10 }),
  };
}

function linesOf(indicators: Indicator[]) {
  const chart = stubChart();
  const tab = { indicators };
  const lines = new IndicatorLines(
    fakeSurface({ candles, tab: tab as never, meta: { tick_size: 0.01, price_precision: 2 }, sessionOffsetMs: 0, logicalOf: () => 0 }),
    fakeContext({ chart: chart as never, precision: 2 }),
  );
  lines.rebuild();
  return { lines, chart, tab };
}

const sma = (id: string, extra: Partial<Indicator> = {}): Indicator => ({ id, type: "sma", width: 1, p: { period: 3 }, ...extra });

describe("indicator lines", () => {
  it("a press 12 px from a line hits it, 13 px hits nothing", () => {
    const { lines } = linesOf([sma("a")]);
    expect(lines.lineAt(150, 112)).toBe("a");
    expect(lines.lineAt(150, 88)).toBe("a");
    expect(lines.lineAt(150, 113)).toBeNull();
  });

  it("takes the nearest visible line and nothing outside the candles", () => {
    const { lines } = linesOf([sma("far", { p: { period: 3, source: "high" } }), sma("near"), sma("hidden", { visible: false, p: { period: 3, source: "low" } })]);
    expect(lines.lineAt(150, 100.4)).toBe("near");
    expect(lines.lineAt(150, 98.6)).toBe("near");
    expect(lines.lineAt(-20, 100)).toBeNull();
    expect(lines.lineAt(400, 100)).toBeNull();
  });

  it("draws a selected indicator's lines 2 px wider and gives their widths back on deselect", () => {
    const { lines, chart } = linesOf([{ id: "b", type: "bb", width: 2, p: { period: 5 } }, sma("a")]);
    const widths = () => chart.lines.map((l) => l.options.lineWidth);
    expect(widths()).toEqual([2, 2, 2, 1]);
    lines.setSelected("b", true);
    expect(widths()).toEqual([4, 4, 4, 1]);
    lines.setSelected("b", false);
    expect(widths()).toEqual([2, 2, 2, 1]);
  });

  it("builds only the price-chart types, with VWAP labels on the axis and the rest off it", () => {
    const { chart, lines } = linesOf([sma("a"), { id: "r", type: "rsi" }, { id: "v", type: "vwap", p: { sigma: 1 } }, { id: "m", type: "volma" }]);
    expect([...lines.indSeries.keys()]).toEqual(["a", "v"]);
    expect(chart.lines.map((l) => l.options.lastValueVisible)).toEqual([false, true, true, true]);
    expect(chart.lines.every((l) => l.options.priceLineVisible === false && l.options.crosshairMarkerVisible === false)).toBe(true);
  });
});
