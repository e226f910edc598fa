// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChartCandle } from "./candles";
import { ChartLegend, type LegendContext } from "./chart_legend";
import { noLogHint, scaleBox } from "./scale_box";
import { fakeSurface } from "./surface_fake.testing";

const candles: ChartCandle[] = Array.from({ length: 50 }, (_, i) => ({
  time: 1714521600 + i * 60, open: 100 + i, high: 102 + i, low: 99 + i, close: 101 + i, volume: 3, tb: 1, sv: 0, stb: 0,
}));

const themeColors: Record<string, string> = { accent: "#4c8dff", text: "#cfd6e4" };

function legendOf(tab: Record<string, unknown>, overlays = 0) {
  const selected: Array<string | null> = [];
  const chart = fakeSurface({ tab: tab as never, candles, color: (name: string) => themeColors[name] ?? "#888888" });
  const context: LegendContext = {
    precision: 2, source: () => ({ source: "Binance", reachedStart: false }), crosshairText: (s) => String(s),
    overlays: () => Array.from({ length: overlays }, (_, i) => ({ key: `k${i}`, name: `Study ${i}`, remove: () => {} })),
    indicators: { selected: null, lines: { valueAt: () => 1.5 }, select: (id) => void selected.push(id), setVisible: () => {}, remove: () => {} },
    volumeRow: () => null, cvdRows: () => document.createElement("div"),
    panes: () => [], fetchBubbles: async () => {}, priceScaleWidth: () => 60,
  };
  return { legend: new ChartLegend(chart, context), selected };
}

const ema = (id: string) => ({ id, type: "ema", color: "#f0b90b", p: { period: 20 } });

describe("chart legend", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] }));
  afterEach(() => vi.useRealTimers());

  it("folds five rows into a button that shows their count", () => {
    const tab: Record<string, unknown> = { indicators: [ema("a"), ema("b"), ema("c"), { id: "r", type: "rsi" }] };
    const { legend } = legendOf(tab, 2);
    legend.renderIndLegend();
    const fold = () => legend.stack.querySelector<HTMLButtonElement>(".lfold")!;
    expect(fold().title).toBe("Hide indicators");
    fold().click();
    expect(tab.legendFolded).toBe(true);
    expect(fold().title).toBe("Show indicators (5)");
    expect(fold().textContent).toContain("5");
    expect(legend.stack.querySelector<HTMLElement>(".lrows")!.hidden).toBe(true);
  });

  it("writes a study's dot in the accent and its name in the text colour, an indicator's both in its own", () => {
    const { legend } = legendOf({ indicators: [ema("a")] }, 1);
    legend.renderIndLegend();
    const colours = (row: Element) => [(row.querySelector(".ldot") as HTMLElement).style.background, (row.querySelector(".lname") as HTMLElement).style.color];
    const [study, indicator] = [...legend.stack.querySelectorAll(".lrow")];
    expect(colours(study)).toEqual(["#4c8dff", "#cfd6e4"]);
    expect(colours(indicator)).toEqual(["#f0b90b", "#f0b90b"]);
  });

  it("shows no fold without rows and selects an indicator from its name", () => {
    const empty = legendOf({});
    empty.legend.renderIndLegend();
    expect(empty.legend.stack.querySelector(".lfold")).toBeNull();
    const { legend, selected } = legendOf({ indicators: [ema("a")] });
    legend.renderIndLegend();
    const name = legend.stack.querySelector<HTMLElement>('.lrow[data-ind="a"] .lname')!;
    expect(name.textContent).toBe("EMA 20");
    expect(name.title).toBe("Click to select (colour, settings, delete)");
    name.click();
    expect(selected).toEqual(["a"]);
    // the settings button waits for its owner
    expect(legend.stack.querySelector<HTMLElement>('.lrow[data-ind="a"] [title="Settings"]')!.hidden).toBe(true);
  });

  it("shows a study's value once it comes, and hides it again when the study has none", () => {
    const { legend } = legendOf({}, 1);
    legend.renderIndLegend();
    const value = () => legend.stack.querySelector<HTMLElement>('.lval[data-study="k0"]')!;
    expect(value().hidden).toBe(true);
    for (const [text, hidden] of [["Bar 12 · Δ +3.2", false], ["", true], ["Bar 13 · Δ −1.0", false]] as const) {
      legend.setStudyVal("k0", text);
      expect([value().textContent, value().hidden]).toEqual([text, hidden]);
    }
    // a row built again starts from the last value
    legend.renderIndLegend();
    expect([value().textContent, value().hidden]).toEqual(["Bar 13 · Δ −1.0", false]);
  });

  it("renders the line at most 25 times a second under a moving crosshair and twice a second from live data", () => {
    const { legend } = legendOf({});
    for (let ms = 0; ms < 1000; ms += 5) {
      legend.onCrosshair(candles[(ms / 5) % 50].time, null);
      vi.advanceTimersByTime(5);
    }
    vi.advanceTimersByTime(100);
    expect(legend.renders).toBeGreaterThanOrEqual(24);
    expect(legend.renders).toBeLessThanOrEqual(26);
    expect(legend.line.textContent).toContain("BTCUSDT · 1m");
    legend.onCrosshair(null, null);
    vi.advanceTimersByTime(100);
    const before = legend.renders;
    for (let ms = 0; ms < 1000; ms += 20) {
      legend.refreshSoon();
      vi.advanceTimersByTime(20);
    }
    expect(legend.renders - before).toBeGreaterThanOrEqual(2);
    expect(legend.renders - before).toBeLessThanOrEqual(3);
  });

  it("shows the bar under the crosshair with its change", () => {
    const { legend } = legendOf({});
    legend.onCrosshair(candles[10].time, 10);
    const text = legend.line.textContent ?? "";
    expect(text).toContain("O 110.00 H 112.00 L 109.00 C 111.00");
    expect(legend.line.querySelector(".lchg")!.textContent).toBe("+1.00 (+0.91%)");
  });
});

describe("scale buttons", () => {
  it("the log button of a pane that cannot take it is dimmed with its hint and does nothing", () => {
    const applied: unknown[] = [];
    const scale = { options: () => ({ autoScale: true, mode: 0 }), applyOptions: (o: unknown) => applied.push(o), width: () => 60 };
    const chart = { priceScale: () => scale, timeScale: () => ({ subscribeSizeChange: () => {} }) };
    const container = document.createElement("div");
    const { box } = scaleBox(container, chart as never, { allowLog: false });
    const log = [...box.querySelectorAll<HTMLButtonElement>(".sb")].find((b) => b.textContent === "L")!;
    expect(log.classList.contains("dis")).toBe(true);
    expect(log.title).toBe(noLogHint);
    log.click();
    expect(applied).toEqual([]);
    expect(box.classList.contains("manual")).toBe(false);
  });
});
