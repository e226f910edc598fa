// The panes under the price chart against the real program: the fake exchanges script four hours of candles,
// Binance's open-interest history with a 2-hour and a 4-hour gap, Bybit's ending 7 hours ago, long/short ratios of 1, 3 and 0 and premium klines
// that end two hours ago, and stream BTCUSDT trades. The default chart has the volume, CVD and delta panes;
// open interest, funding and net positioning come from the add-widget menu. A pointer drags a splitter past
// both limits, a pane moves to the bottom and takes the time axis, names fold and a series hides, and a
// reload finds the same stack; a venue that refuses reconnects for 45 s marks the CVD pane stale.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const symbol = "BTCUSDT";
const hour = 3600000;
// About four minutes of trades on every stream, so flow keeps coming through the whole file.
const script = { trades: 2400, intervalMs: 100, seed: 5, bybitOiAgoH: 7 };
const real = useRealPage("panes", script);
const page = () => real.page;

interface PaneState {
  id: string;
  kind: string;
  h: number;
  axis: boolean;
  title: string;
  names: string[];
  rows: number;
  // values by series name: [bar open ms, value] for the candles that have one
  values: Record<string, Array<[number, number]>>;
}

interface StackState {
  candles: Array<[number, number]>;
  mainAxis: boolean;
  panes: PaneState[];
}

const stack = () =>
  page().evaluate((): StackState | null => {
    const chart = (window as unknown as Probe).__chart;
    if (!chart) return null;
    return {
      candles: chart.candles.map((c: { time: number; volume: number; tb: number }) => [c.time * 1000, 2 * c.tb - c.volume]) as Array<[number, number]>,
      mainAxis: chart.chart.timeScale().options().visible as boolean,
      panes: chart.panes.map((pane: any): PaneState => ({
        id: pane.cfg.id, kind: pane.cfg.kind, h: pane.cfg.h, axis: pane.chart.timeScale().options().visible, title: pane.title,
        names: pane.series.map((s: any) => s.name), rows: pane.legendEl.querySelectorAll(".lrow:not(.lhead)").length,
        values: Object.fromEntries(pane.series.map((s: any) => [s.name,
          [...s.values.entries()].map(([t, v]: [number, any]) => [t * 1000, typeof v === "number" ? v : v.close])])),
      })),
    };
  });
const paneOf = async (kind: string) => (await stack())?.panes.find((pane) => pane.kind === kind);
const seriesOf = async (kind: string, name: string) => (await paneOf(kind))?.values[name] ?? [];

async function menuPick(label: string): Promise<void> {
  await page().locator(".menu.mroot .mitem, .menu.msub .mitem", { hasText: label }).first().click();
}

describe("chart panes against the real program", () => {
  it("opens BTCUSDT with the volume, CVD and delta panes, and adds the other panes from the add-widget menu", async () => {
    await expect.poll(() => value<string[]>(page(), "watchlist"), soon).toContain(symbol);
    await expect.poll(async () => (await stack())?.panes.map((p) => p.kind), soon).toEqual(["cvd", "delta"]);
    await page().locator('#actbar button[title="Add widget"]').click();
    const offered = await page().locator(".menu.mroot .mitem").allTextContents();
    expect(offered.filter((text) => text.endsWith("pane") || text === "Volume"))
      .toEqual(["Open interest pane", "Funding pane", "Net positioning pane", "Delta volume pane"]);
    await menuPick("Open interest pane");
    for (const label of ["Funding pane", "Net positioning pane"]) {
      await page().locator('#actbar button[title="Add widget"]').click();
      await menuPick(label);
    }
    await expect.poll(async () => (await stack())?.panes.map((p) => [p.kind, p.h]), soon)
      .toEqual([["cvd", 120], ["delta", 90], ["oi", 130], ["funding", 130], ["netpos", 130]]);
  });

  it("shows the kline delta, three CVD lines, the open interest across the short gap only, funding until an hour after its end and the net positioning", async () => {
    // delta: 2 × taker buy − volume of every candle that has taker volume
    await expect.poll(async () => {
      const state = await stack();
      const delta = new Map(await seriesOf("delta", "Delta"));
      return state!.candles.filter(([t]) => delta.has(t)).every(([t, d]) => Math.abs(delta.get(t)! - d) < 1e-6) && delta.size > 0;
    }, soon).toBe(true);
    await expect.poll(async () => (await paneOf("cvd"))?.names, soon).toEqual(["CVD spot (7 venues)", "CVD perp (8 venues)", "CVD all (15 markets)"]);
    expect((await paneOf("cvd"))!.title).toMatch(/^CVD base · continuous/);

    const now = Date.now();
    const oiAt = async (agoMs: number) => {
      const points = await seriesOf("oi", "Open Interest");
      return points.find(([t]) => t <= now - agoMs && now - agoMs < t + 300000)?.[1];
    };
    await expect.poll(async () => (await seriesOf("oi", "Open Interest")).length, soon).toBeGreaterThan(20);
    // inside the 2 h gap (150 to 30 min ago) a bar is bridged between the gap's edges; inside the 4 h gap
    // (7 h to 3 h ago, the chart's first hour) not
    const before = (await oiAt(160 * 60000))!;
    const after = (await oiAt(20 * 60000))!;
    const bridged = (await oiAt(90 * 60000))!;
    expect(bridged).toBeGreaterThan(before);
    expect(bridged).toBeLessThan(after);
    expect(await oiAt(3.5 * hour)).toBeUndefined();
    expect(await oiAt(2.75 * hour)).toBeGreaterThan(0);

    await expect.poll(async () => (await seriesOf("funding", "Funding Rate")).length, soon).toBeGreaterThan(0);
    const funding = await seriesOf("funding", "Funding Rate");
    const lastFunding = Math.max(...funding.map(([t]) => t));
    expect(new Set(funding.map(([, v]) => v.toFixed(4)))).toEqual(new Set(["0.0100"]));
    // the klines end 2 h ago: no bar ending an hour or more after that carries a value
    expect(lastFunding + 300000).toBeLessThan(now - hour);

    await expect.poll(async () => (await paneOf("netpos"))?.names, soon)
      .toEqual(["NL/NS accounts", "NL/NS top accounts", "NL/NS top positions"]);
    const netpos = (await paneOf("netpos"))!;
    expect(new Set(netpos.values["NL/NS accounts"].map(([, v]) => v))).toEqual(new Set([0]));
    expect(new Set(netpos.values["NL/NS top accounts"].map(([, v]) => v))).toEqual(new Set([50]));
    expect(netpos.values["NL/NS top positions"]).toEqual([]);
    expect(netpos.title).toBe("Net Positioning (proxy) · (L−S)/(L+S) of Binance long/short ratios · 5m samples");
    await snapshot(page(), "panes-stack");
  });

  it("sums the open interest of every venue only while each one's newest point is at most 6 h old, and shows Binance's alone meanwhile", async () => {
    const now = Date.now();
    // every venue has a point by now; Bybit's newest is 7 h old
    const newest = async () => {
      const points = (await value<Array<{ ts: number; exchange: string }>>(page(), "oi_series", { symbol, from: now - 12 * hour })) ?? [];
      const latest = new Map<string, number>();
      for (const point of points) latest.set(point.exchange, Math.max(point.ts, latest.get(point.exchange) ?? 0));
      return latest;
    };
    await expect.poll(async () => (await newest()).size, soon).toBe(8);
    const bybit = (await newest()).get("bybit")!;
    expect(now - bybit).toBeGreaterThan(7 * hour - 60000);
    expect(now - bybit).toBeLessThan(7 * hour + 360000);
    // no settings window chooses the sum yet: the pane's own options do
    const agg = (mode: string) =>
      page().evaluate(async (mode) => {
        const pane = (window as unknown as Probe).__chart.panes.find((p: any) => p.cfg.kind === "oi");
        pane.cfg.o = { ...pane.cfg.o, agg: mode };
        await pane.build();
        return (window as unknown as Probe).__chart.tfMs as number;
      }, mode);
    const tfMs = await agg("all");
    await expect.poll(async () => (await paneOf("oi"))?.names, soon).toEqual(["Open Interest (all venues)"]);
    const summed = (await paneOf("oi"))!;
    expect(summed.title).toBe("Open Interest (all venues)");
    const last = (await stack())!.candles.at(-1)![0];
    // the last bar ends where every venue has a point and Bybit's is over 6 h old: no sum there, nor anywhere
    // after Bybit's point turned 6 h old
    expect(last + tfMs - bybit).toBeGreaterThan(6 * hour);
    expect(summed.values["Open Interest (all venues)"].filter(([t]) => t + tfMs - bybit > 6 * hour)).toEqual([]);
    await agg("binance");
    await expect.poll(async () => (await seriesOf("oi", "Open Interest")).some(([t]) => t === last), soon).toBe(true);
    expect((await paneOf("oi"))!.title).toBe("Open Interest");
  });

  it("holds a dragged splitter between 50 px and 80 % of the window, and moves the time axis with the lowest pane", async () => {
    const splitter = page().locator(`.pane[data-kind="delta"]`).locator("xpath=preceding-sibling::div[1]");
    const box = (await splitter.boundingBox())!;
    const drag = async (toY: number) => {
      await page().mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page().mouse.down();
      await page().mouse.move(box.x + box.width / 2, toY, { steps: 8 });
      await page().mouse.up();
    };
    await drag(box.y + 2000);
    await expect.poll(async () => (await paneOf("delta"))?.h).toBe(50);
    const viewport = page().viewportSize()!;
    const grown = (await splitter.boundingBox())!;
    await page().mouse.move(grown.x + grown.width / 2, grown.y + 3);
    await page().mouse.down();
    await page().mouse.move(grown.x + grown.width / 2, -2000, { steps: 8 });
    await page().mouse.up();
    await expect.poll(async () => (await paneOf("delta"))?.h).toBe(Math.round(0.8 * viewport.height));
    // the lowest chart alone shows the time axis
    const axes = async () => (await stack())!.panes.map((p) => [p.kind, p.axis]);
    expect(await axes()).toEqual([["cvd", false], ["delta", false], ["oi", false], ["funding", false], ["netpos", true]]);
    for (let step = 0; step < 3; step++) {
      await page().locator('.pane[data-kind="delta"] .lrow [title="More"]').first().click({ force: true });
      await menuPick("Move down");
    }
    await expect.poll(axes).toEqual([["cvd", false], ["oi", false], ["funding", false], ["netpos", false], ["delta", true]]);
    expect((await stack())!.mainAxis).toBe(false);
    await page().locator('.pane[data-kind="delta"] .lrow [title="Reset height"], .pane[data-kind="delta"] .lrow [title="More"]').first()
      .click({ force: true });
    await menuPick("Reset height");
    await expect.poll(async () => (await paneOf("delta"))?.h).toBe(130);
    await snapshot(page(), "panes-moved");
  });

  it("folds the CVD names, hides the delta series and finds the same stack after a reload", async () => {
    await page().locator('.pane[data-kind="cvd"] .lfold').click();
    await expect.poll(async () => (await paneOf("cvd"))?.rows).toBe(0);
    await expect(page().locator('.pane[data-kind="cvd"] .lfold').getAttribute("title")).resolves.toBe("Show names (3)");
    await page().locator('.pane[data-kind="delta"] .lrow [title="Hide"]').click({ force: true });
    await expect.poll(() => page().locator('.pane[data-kind="delta"] .lrow.off').count()).toBe(1);
    // every pane's legend offers its settings window
    expect(await page().locator('.pane .lbtn[title="Settings"]').evaluateAll((els) => els.filter((el) => !(el as HTMLElement).hidden).length))
      .toBeGreaterThan(0);
    const before = (await stack())!.panes.map((p) => [p.id, p.kind, p.h]);
    // the save goes out 400 ms after the last change
    await expect.poll(async () => {
      const saved = JSON.parse((await value<string | null>(page(), "kv_get", { key: "ui:state:remote" })) ?? "{}");
      const tab = saved.tabs?.[0];
      return [tab?.panes?.find((p: any) => p.kind === "cvd")?.o?.folded, tab?.panes?.find((p: any) => p.kind === "delta")?.o?.hidden];
    }, soon).toEqual([true, "Delta"]);
    await page().reload();
    await expect.poll(async () => (await stack())?.panes.map((p) => [p.id, p.kind, p.h]), soon).toEqual(before);
    await expect.poll(async () => (await paneOf("cvd"))?.rows, soon).toBe(0);
    await expect.poll(() => page().locator('.pane[data-kind="delta"] .lrow.off').count(), soon).toBe(1);
  });

  it("titles the CVD pane STALE (gap) once a stream has been down 45 s", async () => {
    await real.fakes!.fault("refuse", "bybit");
    const stale = { timeout: 120_000, interval: 500 };
    await expect.poll(async () => (await paneOf("cvd"))?.title, stale).toMatch(/ · STALE \(gap\)$/);
    // the title's own element is hidden; shown here for the picture
    await page().locator('.pane[data-kind="cvd"] .ptitle').evaluate((el: HTMLElement) => {
      el.style.cssText += "display:block;position:absolute;left:160px;top:4px;z-index:7;font-size:11px";
    });
    await snapshot(page(), "panes-cvd-stale");
    await real.fakes!.fault("accept", "bybit");
    expect(real.pageErrors).toEqual([]);
  });
});
