import { describe, expect, it, vi } from "vitest";
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import { newCvdLine, type CvdLine } from "./cvd";
import { cvdHosts, cvdLineMenuItems, moveCvdLine } from "./cvd_hosts";
import { buildGuests, buildPaneKind } from "./pane_builders";
import type { PaneCfg } from "./pane_config";
import type { CvdHostView, PaneHost, PaneLike, PaneSeries, PaneStack } from "./pane_types";

const t0 = Date.UTC(2024, 4, 1);
const candles: ChartCandle[] = [0, 1, 2].map((i) => ({
  time: (t0 + i * 300000) / 1000, open: 1, high: 2, low: 1, close: 2, volume: 10, tb: 6, sv: 0, stb: 0,
}));

// A chart that only remembers its series.
function stubChart() {
  const series: Array<{ options: Record<string, unknown>; data: unknown[] }> = [];
  const add = (options: Record<string, unknown> = {}) => {
    const entry = { options: { visible: true, ...options }, data: [] as unknown[] };
    series.push(entry);
    return {
      setData: (data: unknown[]) => (entry.data = data), update: () => {}, createPriceLine: () => {},
      applyOptions: (o: Record<string, unknown>) => Object.assign(entry.options, o), options: () => entry.options,
    };
  };
  return {
    series, addLineSeries: add, addHistogramSeries: add, addCandlestickSeries: add, removeSeries: () => {},
    priceScale: () => ({ applyOptions: () => {} }),
  };
}

type Api = Partial<Record<"cvd" | "oiSeries" | "fundingCurve" | "positioningSeries", (...args: unknown[]) => Promise<unknown>>>;
const rejects = () => Promise.reject(new Error("BTCUSDT is not on the watchlist"));

function fakePane(kind: string, api: Api, o: Record<string, unknown> = {}, tab: Partial<Tab> = {}) {
  const chart = stubChart();
  const calls: string[] = [];
  const wrap = (name: keyof Api) => (...args: unknown[]) => {
    calls.push(name);
    return api[name]?.(...args) ?? Promise.resolve(null);
  };
  const view = {
    tab: { id: "t", name: "B", symbol: "BTCUSDT", cvdMode: "continuous", cvdLines: { spot: true, perp: true, all: true }, ...tab },
    symbol: "BTCUSDT", candles, tfMin: 5, tfMs: 300000,
    subMinute: false, sessionOffsetMs: 0, buffer: { bufferStart: 0, liveStart: 0 }, mask: 65535, alive: true, now: () => t0 + 900000,
    api: { cvd: wrap("cvd"), oiSeries: wrap("oiSeries"), fundingCurve: wrap("fundingCurve"), positioningSeries: wrap("positioningSeries") },
    color: (name: string) => `var(${name})`, setMarkers: vi.fn(),
  } as unknown as PaneHost;
  const pane = {
    view, cfg: { id: "p1", kind, h: 90, o } as PaneCfg, chart, series: [] as PaneSeries[], title: "", generation: 1, live: true,
    current(gen: number) {
      return this.live && gen === this.generation;
    },
    register(entry: PaneSeries) {
      this.series.push(entry);
      return entry;
    },
    setTitle(text: string) {
      this.title = text;
    },
  };
  return { pane: pane as unknown as PaneLike & typeof pane, chart, calls };
}

describe("pane builds against failing and late answers", () => {
  it.each([
    ["a rejecting cvd leaves the CVD pane empty", "cvd", { cvd: rejects }, {}, ""],
    ["a rejecting cvd leaves the tick delta pane empty", "delta", { cvd: rejects }, { deltaSrc: "ticks" }, ""],
    ["a rejecting oi_series leaves the pane empty", "oi", { oiSeries: rejects }, {}, ""],
    ["a rejecting funding_curve", "funding", { fundingCurve: rejects }, {}, "Funding rate unavailable"],
    ["a rejecting positioning_series", "netpos", { positioningSeries: rejects }, {}, "Net positioning unavailable"],
  ])("%s", async (_name, kind, api, o, title) => {
    const { pane, chart } = fakePane(kind, api as Api, o);
    await expect(buildPaneKind(pane, 1)).resolves.toBeUndefined();
    expect(chart.series).toEqual([]);
    expect(pane.title).toBe(title);
  });

  it.each([
    ["a newer build began", (pane: { generation: number }) => (pane.generation = 2)],
    ["the pane was removed", (pane: { live: boolean }) => (pane.live = false)],
  ])("an answer that comes after %s changes nothing", async (_name, meanwhile) => {
    for (const kind of ["cvd", "oi", "funding", "netpos"]) {
      let answer: (value: unknown) => void = () => {};
      const late = () => new Promise((resolve) => (answer = resolve));
      const { pane, chart } = fakePane(kind, { cvd: late, oiSeries: late, fundingCurve: late, positioningSeries: late });
      const built = buildPaneKind(pane, 1);
      meanwhile(pane as never);
      answer(kind === "netpos" ? { period_ms: 300000, rows: [] } : []);
      await built;
      expect([kind, chart.series.length, pane.title]).toEqual([kind, 0, ""]);
    }
  });

  it("asks cvd once per unit of a pane's lines, always for every source", async () => {
    const lines = [newCvdLine("a", "spot"), { ...newCvdLine("b", "perp"), values: "usd" }, newCvdLine("c", "all")];
    const cvd = vi.fn(async () => ({ t: [], delta: {}, buffer_start: 0 }));
    const { pane, chart } = fakePane("oi", { cvd, oiSeries: async () => [] }, { guests: lines });
    await buildGuests(pane, 1);
    expect(cvd.mock.calls.map((call: unknown[]) => [call[6], call[7]])).toEqual([[false, 65535], [true, 65535]]);
    expect(chart.series.map((s) => s.options.title)).toEqual(["CVD SPOT (7 VENUES)", "CVD PERP (8 VENUES)", "CVD ALL (15 MARKETS)"]);
  });
});

// A chart view of a CVD pane holding `cvds` and a delta pane, with the calls it got.
function hostView(cvds: CvdLine[]) {
  const made: string[] = [];
  const pane = (cfg: PaneCfg) => ({ cfg, build: async () => void made.push(`build ${cfg.id}`) }) as unknown as PaneLike;
  const stack = {
    list: [pane({ id: "pc", kind: "cvd", h: 120, o: { cvds } }), pane({ id: "pd", kind: "delta", h: 90 })],
    add: (cfg: PaneCfg) => void made.push(`add ${cfg.kind} ${cfg.h} ${cfg.o?.cvds?.length}`),
    remove: (id: string) => {
      made.push(`remove ${id}`);
      stack.list = stack.list.filter((p) => p.cfg.id !== id);
    },
  };
  const view: CvdHostView = {
    tab: { id: "t", name: "B", symbol: "BTCUSDT", tfMin: 5, mainCvds: [] } as Tab, symbol: "BTCUSDT", tfMin: 5,
    paneStack: stack as unknown as PaneStack,
    buildMainCvd: async () => void made.push("main"),
    saveSoon: () => void made.push("save"),
  };
  return { view, made };
}

describe("moving and pinning CVD lines", () => {
  const labels = (items: ReturnType<typeof cvdLineMenuItems>, entry: string) => items.find((i) => i.label === entry)?.sub?.map((s) => s.label);

  it("lists the hosts, offers no new pane for a line alone in its CVD pane, and marks the scale in use", () => {
    const { view } = hostView([{ ...newCvdLine("l1", "perp"), ownScale: false }]);
    expect(cvdHosts(view).map((h) => [h.key, h.label, h.isCvdPane])).toEqual([
      ["main", "BTCUSDT · 5m", false], ["pc", "CVD", true], ["pd", "Delta", false],
    ]);
    const items = cvdLineMenuItems(view, "l1");
    expect(labels(items, "Move to")).toEqual(["BTCUSDT · 5m", "Delta"]);
    expect(labels(items, "Pin to scale")).toEqual(["✓ Pane scale", "   Own scale (fitted separately)"]);
  });

  it("offers a new pane when the line has company, and the main chart's scale is the price scale", () => {
    const { view } = hostView([newCvdLine("l1", "spot"), newCvdLine("l2", "all")]);
    expect(labels(cvdLineMenuItems(view, "l1"), "Move to")).toEqual(["BTCUSDT · 5m", "Delta", "New pane"]);
    moveCvdLine(view, "l2", "main");
    expect(labels(cvdLineMenuItems(view, "l2"), "Pin to scale")).toEqual(["   Price scale", "✓ Own scale (fitted separately)"]);
  });

  it.each([
    ["moving the last line onto the delta pane removes the CVD pane and fits the line on its own scale", "pd",
      ["remove pc", "build pd", "save"]],
    ["moving the last line to a new pane makes a 120 px CVD pane of it", "new", ["remove pc", "add cvd 120 1", "save"]],
  ])("%s", (_name, target, calls) => {
    const { view, made } = hostView([{ ...newCvdLine("l1", "perp"), ownScale: false }]);
    moveCvdLine(view, "l1", target);
    expect(made).toEqual(calls);
    if (target === "pd") expect(view.paneStack.list[0].cfg.o?.guests?.map((l) => [l.id, l.ownScale])).toEqual([["l1", true]]);
  });
});

describe("the open-interest request", () => {
  it.each([
    ["one venue asks from an hour before the first bar", { agg: "binance" }, 3600000],
    ["the sum of all venues asks from six hours before it, so a venue gone quiet empties the sum", { agg: "all" }, 21600000],
  ])("%s", async (_name, o, before) => {
    const from: unknown[] = [];
    const { pane } = fakePane("oi", { oiSeries: async (_symbol, since) => (from.push(since), []) }, o);
    await buildPaneKind(pane, 1);
    expect(from).toEqual([candles[0].time * 1000 - before]);
  });
});
