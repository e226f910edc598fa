import { afterEach, describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { studyCanvas } from "./canvas_recorder.testing";
import type { ChartCandle } from "./candles";
import type { LiqRow } from "./liquidations";
import { SignalLayer } from "./signal_layer";
import { autoSignalRows, badges, hasLiq, legendText, signalConfig, type Signal } from "./signal_rules";
import { studyDefaults, type StudyOptions } from "./study_options";
import type { ChartSurface } from "./surface";
import { fakeContext, fakeSurface } from "./surface_fake.testing";

interface Call {
  name: string;
  args: unknown[];
  resolve: (value: unknown) => void;
}

const signal = (over: Partial<Signal>): Signal => ({
  id: 1, kind: "stacked_imbalance", side: "bull", bar_t: 600000, price_lo: 100, price_hi: 101, is_level: true, status: "active",
  tests: 0, end_t: null, strength: 60, vol: 10, provisional: false, confirmed: false, strong: false, ...over,
});

function fakeHost(over: Partial<ChartSurface> = {}, candleCount = 10) {
  const calls: Call[] = [];
  const redraws = { n: 0 };
  const vals = new Map<string, string>();
  const command = (name: string) => (...args: unknown[]) => new Promise((resolve) => calls.push({ name, args, resolve }));
  const candles = Array.from({ length: candleCount }, (_, i) =>
    ({ time: 600 + i * 60, open: 100, high: 101, low: 100, close: 100, volume: 1, tb: 0.5, sv: 0, stb: 0 }) as ChartCandle);
  const host = fakeSurface({
    tab: { id: "t", symbol: "BTCUSDT", signals: true } as unknown as Tab,
    symbol: "BTCUSDT", tfMin: 1, tfMs: 60000, subMinute: false, mask: 65535, meta: { tick_size: 0.1, price_precision: 1 }, candles, alive: true,
    api: { footprintSignals: command("footprint_signals"), footprintSignalsLive: command("footprint_signals_live") },
    visibleBars: () => [2, 7], timeToX: (t) => t / 10000, barSpacing: () => 6, color: (name) => (name === "bg" ? "#000000" : "#00ff00"),
    setStudyVal: (key, text) => void vals.set(key, text), redraw: () => void redraws.n++,
    ...over,
  });
  return { host, calls, redraws, vals, pending: (name: string) => calls.filter((call) => call.name === name) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
let made: SignalLayer[] = [];
const layerOf = (host: ChartSurface) => {
  const layer = new SignalLayer(host, fakeContext({ groupTicks: () => 3 }));
  made.push(layer);
  return layer;
};
afterEach(() => {
  for (const layer of made) layer.dispose();
  made = [];
});
const pane = { id: "main", plotSize: () => ({ w: 400, h: 600 }), priceToY: (p: number) => 1000 - 5 * p } as never;

describe("SignalLayer requests", () => {
  it("asks nothing on a sub-minute chart, nor with fewer than five candles at automatic rows", async () => {
    for (const { host, calls } of [fakeHost({ subMinute: true }), fakeHost({}, 4)]) {
      const layer = layerOf(host);
      await layer.fetchRange(true);
      await layer.poll();
      expect(calls).toEqual([]);
    }
    const canvas = studyCanvas();
    const sub = layerOf(fakeHost({ subMinute: true }).host);
    sub.history = [signal({})];
    sub.draw(canvas.ctx, pane);
    expect(canvas.boxes).toEqual([]);
  });

  it("asks for twice the visible span with the detector settings, counts as whole numbers", async () => {
    const { host, pending } = fakeHost();
    const so = studyDefaults as StudyOptions;
    const layer = layerOf(host);
    (host.tab as Tab).so = { ...structuredClone(studyDefaults), sigRows: "chart", sigStackMin: 3.4, sigSwing: 9.6 };
    void layer.fetchRange(true);
    // bars 2..7 open at 720 s and 1020 s
    const [symbol, tfMin, from, to, group, mask, cfg] = pending("footprint_signals")[0].args;
    expect([symbol, tfMin, from, to, group, mask]).toEqual(["BTCUSDT", 1, 720000 - 180000, 1080000 + 180000, 3, 65535]);
    expect(cfg).toMatchObject({ stack_min: 3, swing_lookback: 10, imb_ratio: 3, absorb_band: 0.35 });
    expect(signalConfig(so).fade_after_bars).toBe(30);
  });

  it("drops an answer for a key that changed meanwhile and makes a fetch wanted during a running one once afterwards", async () => {
    const { host, pending } = fakeHost();
    const layer = layerOf(host);
    (host.tab as Tab).so = { ...structuredClone(studyDefaults), sigRows: "2" };
    void layer.fetchRange(true);
    void layer.fetchRange(true);
    void layer.fetchRange(false);
    expect(pending("footprint_signals")).toHaveLength(1);
    (host.tab.so as Record<string, unknown>).sigRows = "5";
    pending("footprint_signals")[0].resolve({ signals: [signal({})], group: 2 });
    await flush();
    expect(layer.history).toEqual([]);
    expect(pending("footprint_signals")).toHaveLength(2);
    expect(pending("footprint_signals")[1].args[4]).toBe(5);
    pending("footprint_signals")[1].resolve({ signals: [signal({})], group: 5 });
    await flush();
    expect(layer.history).toHaveLength(1);
    expect(pending("footprint_signals")).toHaveLength(2);
  });

  it("redraws for a live answer only when its ids, strengths or volumes changed", async () => {
    const { host, pending, redraws } = fakeHost();
    const layer = layerOf(host);
    layer.cover = [0, 1];
    const answer = async (live: Signal[]) => {
      const poll = layer.poll();
      pending("footprint_signals_live").at(-1)!.resolve({ live });
      await poll;
      return redraws.n;
    };
    expect(await answer([signal({ vol: 1.234 })])).toBe(1);
    expect(await answer([signal({ vol: 1.2349 })])).toBe(1);
    expect(await answer([signal({ vol: 1.25 })])).toBe(2);
  });
});

describe("signal rules", () => {
  it("sizes automatic rows to the first 1-2-5 step at or above a 25th of the median range", () => {
    const bars = (range: number) => Array.from({ length: 5 }, () => ({ high: 100 + range, low: 100 }) as ChartCandle);
    const cases: Array<[number, number]> = [[2.5, 1], [2.6, 2], [5, 2], [5.1, 5], [12.6, 10], [125, 50], [126, 100]];
    expect(cases.map(([range]) => autoSignalRows(bars(range), 0.1))).toEqual(cases.map(([, rows]) => rows));
  });

  it("counts a liquidation of 50,000 USD in the bar and near the range, not 49,999", () => {
    const s = signal({ bar_t: 600000, price_lo: 100, price_hi: 101 });
    const row = (usd: number, t = 630000, price = 101.2): LiqRow => [t, 1, price, 1, usd];
    const cases: Array<[LiqRow, boolean]> = [
      [row(49999), false], [row(50000), true], [row(50000, 660000), false], [row(50000, 630000, 101.3), false],
    ];
    expect(cases.map(([r]) => hasLiq(s, [r], 60000, 0.1))).toEqual(cases.map(([, near]) => near));
  });

  it("lists badges in their order and the legend with its row size and known notice", () => {
    const s = signal({ provisional: true, confirmed: true, strong: true, venue_top: [0, 0.617] });
    expect(badges(s, true)).toEqual(["forming", "confirmed", "strong", "liq", "binance:perp 62%"]);
    expect([legendText(1, ""), legendText(2, "insufficient_history"), legendText(2, "other")])
      .toEqual(["rows: 1 tick", "rows: 2 ticks · signals need more history on this TF", "rows: 2 ticks"]);
  });

  it("hides a signal under the minimum strength and of a kind switched off", () => {
    const { host } = fakeHost();
    const layer = layerOf(host);
    layer.history = [signal({ id: 1, strength: 39 }), signal({ id: 2, strength: 40 }), signal({ id: 3, kind: "naked_poc" }),
      signal({ id: 4, kind: "new_kind" })];
    expect(layer.list().map((s) => s.id)).toEqual([2, 4]);
  });
});

describe("signal drawing", () => {
  const drawn = (signals: Signal[]) => {
    const { host } = fakeHost();
    const layer = layerOf(host);
    layer.history = signals;
    const canvas = studyCanvas();
    layer.draw(canvas.ctx, pane);
    return canvas;
  };

  it("stacks three bear markers of one bar 14, 29 and 44 px above its high", () => {
    const markers = ["delta_divergence", "exhaustion", "trapped_poc"].map((kind, i) =>
      signal({ id: i, kind, side: "bear", is_level: false, price_hi: 101 }));
    const canvas = drawn(markers);
    // the high 101 is at y 495
    expect(canvas.fills.map((fill) => fill.arcs[0])).toEqual([[60, 481, 6], [60, 466, 6], [60, 451, 6]]);
    expect(canvas.texts.map((text) => text.text)).toEqual(["D", "E", "T"]);
  });

  it("runs an active zone to the plot's right edge with its label there too, and an ended one to its end, faded", () => {
    const canvas = drawn([signal({ id: 1 }), signal({ id: 2, end_t: 1500000, price_lo: 90, price_hi: 91 })]);
    expect(canvas.boxes).toEqual([
      { color: "rgba(0,255,0,0.18)", rect: [57, 495, 343, 5] },
      { color: "rgba(0,255,0,0.054)", rect: [57, 545, 93, 5] },
    ]);
    expect(canvas.texts.map((text) => [text.text, text.x])).toEqual([["STACK", 60], ["STACK", 396], ["STACK", 60]]);
  });
});
