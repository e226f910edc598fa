import { afterEach, describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import { ChartStudies } from "./chart_studies";
import { studyCanvas } from "./canvas_recorder.testing";
import type { ChartSurface } from "./surface";
import { fakeContext } from "./surface_fake.testing";

interface Call {
  name: string;
  args: unknown[];
  settle: { resolve: (value: unknown) => void; reject: (error: unknown) => void };
}

// A view whose commands wait until the test answers them.
function fakeView(tab: Partial<Tab>) {
  const calls: Call[] = [];
  const vals = new Map<string, string>();
  const command = (name: string) => (...args: unknown[]) =>
    new Promise((resolve, reject) => calls.push({ name, args, settle: { resolve, reject } }));
  const candles: ChartCandle[] = Array.from({ length: 10 }, (_, i) => ({
    time: 600 + i * 60, open: 100, high: 101, low: 99, close: 100, volume: 1, tb: 0.5, sv: 0, stb: 0,
  }));
  let now = 1_000_000;
  const theTab = { id: "t", name: "BTCUSDT", symbol: "BTCUSDT", ...tab } as Tab;
  const view = {
    tab: theTab,
    get symbol() {
      return theTab.symbol;
    },
    meta: { tick_size: 0.1, price_precision: 1 },
    api: { bookPoll: command("book_poll"), liquidations: command("liquidations"), barStats: command("bar_stats"), oiSeries: command("oi_series") },
    tfMin: 1, tfMs: 60000, mask: 65535, candles, alive: true, precision: 1,
    main: { plotSize: () => ({ w: 400, h: 300 }), priceToY: (p: number) => 300 - p },
    timeToX: (t: number) => t / 1000, logicalOf: (t: number) => t / 60000 - 10,
    color: () => "#888888", now: () => now, redraw: () => {},
    setStudyVal: (key: string, text: string) => void vals.set(key, text), valText: (key: string) => vals.get(key),
  } as unknown as ChartSurface;
  const pending = (name: string) => calls.filter((call) => call.name === name);
  return { view, candles, calls, vals, pending, advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
let made: ChartStudies[] = [];
const studiesOf = (view: ChartSurface) => {
  const studies = new ChartStudies(view, fakeContext({ precision: 1 }));
  made.push(studies);
  return studies;
};
afterEach(() => {
  for (const studies of made) studies.dispose();
  made = [];
});

const notesOf = (studies: ChartStudies, order: number) => {
  const canvas = studyCanvas();
  studies.beginPaint();
  studies.parts.find((layer) => layer.order === order)!.draw!(canvas.ctx, { plotSize: () => ({ w: 400, h: 300 }) } as never);
  return [...studies.notes.list];
};

describe("ChartStudies tick", () => {
  it("never overlaps a slow book poll, and keeps the book and adds the error after the connecting note when one fails", async () => {
    const { view, pending } = fakeView({ obHeat: true });
    const studies = studiesOf(view);
    studies.tick();
    studies.tick();
    expect(pending("book_poll")).toHaveLength(1);
    // 3 % of the last close 100 over tick 0.1 gives a bucket of 0.27 ticks: at least 1
    expect(pending("book_poll")[0].args).toEqual(["BTCUSDT", 1, 0.03, 0, 600]);
    pending("book_poll")[0].settle.resolve({ tick: 0.1, bucket: 1, synced: false, mid: 100, snaps: [], live: { bids: [[999, 1]], asks: [] } });
    await flush();
    studies.tick();
    expect(pending("book_poll")).toHaveLength(2);
    pending("book_poll")[1].settle.reject("BTCUSDT: no tick size");
    await flush();
    expect(studies.book.live).toEqual({ bids: [[999, 1]], asks: [] });
    expect(notesOf(studies, 2)).toEqual(["Order book heatmap: connecting to Binance perp depth… BTCUSDT: no tick size"]);
  });

  it("keeps the last liquidations and bar statistics when a fetch is rejected", async () => {
    const { view, pending, vals } = fakeView({ liqs: true, barStats: true });
    const studies = studiesOf(view);
    studies.tick();
    pending("liquidations")[0].settle.resolve({ rows: [[600000, 1, 100, 300, 30000]] });
    pending("bar_stats")[0].settle.resolve({ bars: [[1140000, 2, 1, 200, 100, 3, 90]], buffer_start: 0 });
    await flush();
    expect(vals.get("liqs")).toBe("1 ev · long $30.0K · short $0 · sampled");
    const stats = vals.get("barstats");
    expect(stats).toBe("O 100.0 H 101.0 L 99.0 C 100.0  ·  Vol T 3.00  ·  B 2.00 S 1.00  ·  D +1.00  ·  Trades 3.0  ·  Avg $100  ·  Max $90.0");
    for (let i = 0; i < 5; i++) studies.tick();
    pending("liquidations")[1].settle.reject("down");
    pending("bar_stats").at(-1)!.settle.reject("down");
    await flush();
    expect(studies.liqRows).toHaveLength(1);
    expect(vals.get("liqs")).toBe("1 ev · long $30.0K · short $0 · sampled");
    expect(vals.get("barstats")).toBe(stats);
  });

  it("forgets everything it fetched when the symbol changes", async () => {
    const { view, pending } = fakeView({ obDepth: true, liqs: true });
    const studies = studiesOf(view);
    studies.tick();
    pending("book_poll")[0].settle.resolve({ tick: 0.1, bucket: 1, synced: true, mid: 100, snaps: [{ t: 1, m: 100, l: [] }], live: { bids: [], asks: [] } });
    pending("liquidations")[0].settle.resolve({ rows: [[600000, 1, 100, 300, 30000]] });
    await flush();
    expect(studies.book.synced).toBe(true);
    view.tab.symbol = "ETHUSDT";
    studies.tick();
    expect(studies.book).toMatchObject({ snaps: [], live: null, synced: false, reqBucket: 1 });
    expect(studies.liqRows).toEqual([]);
    expect(pending("book_poll").at(-1)!.args[0]).toBe("ETHUSDT");
  });

  it("computes the liquidation heat at most every 20 s and only when its inputs change", async () => {
    const { view, candles, pending, advance } = fakeView({ liqHeat: true });
    const studies = studiesOf(view);
    advance(30000);
    studies.tick();
    expect(pending("oi_series")).toHaveLength(1);
    pending("oi_series")[0].settle.resolve([{ ts: 1, exchange: "binance", usd: 5 }, { ts: 2, exchange: "bybit", usd: 5 }, { ts: 3, exchange: "binance", usd: 5 }]);
    await flush();
    expect(studies.lhMsg).toBe("no open-interest history");
    expect(notesOf(studies, 3)).toEqual(["Liquidation heatmap (ESTIMATE): no open-interest history"]);
    // no levels yet, so every tick past 20 s tries; the key is the same, so no new fetch
    advance(21000);
    studies.tick();
    expect(pending("oi_series")).toHaveLength(1);
    candles.push({ ...candles[9], time: candles[9].time + 60 });
    studies.tick();
    expect(pending("oi_series")).toHaveLength(1);
    advance(21000);
    studies.tick();
    expect(pending("oi_series")).toHaveLength(2);
  });
});
