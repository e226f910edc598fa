// The chart studies against the real program: the fake exchanges stream Binance USD-M's BTCUSDT diff depth
// over its snapshot, one scripted liquidation a second (a long of exactly 20000 USD among them), Binance's
// open-interest history rising a unit every five minutes, and four hours of candles. The studies are switched
// on in the stored tab and the page reloaded: on a one-minute chart the order-book heatmap, ladder, curve and
// profile, the liquidation circles and feed and the liquidation heat; on a one-hour chart the session boxes.
// A left-out depth update shows "connecting…" until the book is synced again. Screenshots of each.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { overlayPixels, overlayTexts, recordOverlayTexts } from "../e2e/overlay_probe";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab as storeChartTab } from "./stored_tab";

const symbol = "BTCUSDT";
// Trades for the whole file, so the candles keep moving.
const script = { trades: 3000, intervalMs: 100, seed: 7 };
const real = useRealPage("studies", script, [recordOverlayTexts]);
const page = () => real.page;

const studies = () =>
  page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    if (!chart || chart.candles.length === 0) return null;
    const s = chart.overlay.studies;
    return {
      tfMin: chart.tfMin as number,
      snaps: s.book.snaps.length as number,
      synced: s.book.synced as boolean,
      live: (s.book.live?.bids.length ?? 0) as number,
      liqRows: s.liqRows as Array<[number, number, number, number, number]>,
      levels: s.lh.length as number,
      lhMsg: s.lhMsg as string,
      vals: Object.fromEntries(chart.legend.studyVals) as Record<string, string>,
      sessions: (s.sessions() as Array<{ s: number; e: number; n: number; cfg: { name: string; tz: string } }>)
        .map((box) => ({ name: box.cfg.name, tz: box.cfg.tz, s: box.s, e: box.e, n: box.n })),
      feed: [...document.querySelectorAll("#mainwrap .liqfeed div")].map((el) => el.textContent ?? ""),
      feedShown: (() => {
        const box = document.querySelector<HTMLElement>("#mainwrap .liqfeed");
        return box !== null && box.offsetParent !== null;
      })(),
    };
  });

// Stores the flags and options in the chart's tab and records every legend value the studies write after.
async function storeTab(change: Record<string, unknown>): Promise<void> {
  await storeChartTab(page(), change);
  // every legend value the studies write from now on, in order
  await page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const probe = window as unknown as { __studyVals: Array<[string, string]> };
    probe.__studyVals = [];
    const set = chart.setStudyVal.bind(chart);
    chart.setStudyVal = (key: string, text: string) => {
      probe.__studyVals.push([key, text]);
      set(key, text);
    };
  });
}

const bookFlags = { tfMin: 1, obHeat: true, obDepth: true, obProf: true, liqs: true, liqHeat: true };

describe("chart studies against the real program", () => {
  it("fills the order-book heatmap from the depth stream and draws the ladder and the profile beside it", async () => {
    await expect.poll(() => value<string[]>(page(), "watchlist"), soon).toContain(symbol);
    // one-tick buckets show the fakes' twenty levels a side apart; a maintenance margin of 0.9 % brings the
    // 100× liquidation levels within 0.1 % of the price, inside the candles' range
    await storeTab({ ...bookFlags, so: { liqFeed: true, heatWindow: 5, obBucket: 1, lhMmr: 0.9 } });
    await expect.poll(async () => (await studies())?.snaps ?? 0, soon).toBeGreaterThan(3);
    await expect.poll(async () => (await studies())?.vals.obheat ?? "", soon).toMatch(/^±1%: bid \$[\d.]+K? · ask \$[\d.]+K? \(\d+% bid\)$/);
    await expect.poll(() => overlayTexts(page()), soon).toEqual(expect.arrayContaining([
      expect.stringMatching(/^Order book heatmap · Binance perp · 5m window · bucket [\d.]+ · resting orders can be pulled\/spoofed$/),
      "OB profile = resting liquidity now (not traded volume; can be pulled/spoofed)",
      "OB depth · resting size per level (base units)",
    ]));
    // the ladder writes the nearest levels' prices, a tick either side of 60000 first
    const texts = await overlayTexts(page());
    expect(texts).toEqual(expect.arrayContaining(["60000.1", "59999.9"]));
    await snapshot(page(), "studies-book-ladder");
  });

  it("draws the cumulative depth curves", async () => {
    await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.so.depthMode = "curve";
      chart.overlay.studies.bookChanged();
    });
    await expect.poll(() => overlayTexts(page()), soon).toContain("OB depth · cumulative resting liquidity");
    await snapshot(page(), "studies-book-curve");
  });

  it("circles the streamed liquidations and lists them newest first in the feed", async () => {
    await expect.poll(async () => (await studies())?.feed.filter((row) => row.includes(" liq ")).length ?? 0, soon).toBeGreaterThan(2);
    const first = (await studies())!;
    // the 20000 USD long counts at the default minimum; 599.8 USD is never recorded, 5999 USD is not counted
    expect(first.liqRows.some(([, side, , , usd]) => side === 1 && usd === 20000)).toBe(true);
    expect(first.liqRows.some(([, , , , usd]) => usd < 1000)).toBe(false);
    expect(first.feed[0]).toBe("Liquidations · sampled stream");
    expect(first.feed.slice(1).every((row) => /^\d\d:\d\d:\d\d (LONG|SHORT) liq \d+\.\d \$[\d.]+[KM]$/.test(row))).toBe(true);
    // totals in the compact volume format: none yet is 0, millions are M
    expect(first.vals.liqs).toMatch(/^\d+ ev · long \$[\d.]+[KM]? · short \$[\d.]+[KM]? · sampled$/);
    // new rows keep arriving: the count in the legend grows
    const count = (vals: Record<string, string> | undefined) => Number(vals?.liqs?.split(" ")[0] ?? 0);
    await expect.poll(async () => count((await studies())?.vals), soon).toBeGreaterThan(count(first.vals));
    // a bar's groups over 12 px across carry their total
    await expect.poll(async () => (await overlayTexts(page())).some((text) => /^\d+\.\d[KM]$/.test(text)), soon).toBe(true);
    expect(first.feedShown).toBe(true);
    await snapshot(page(), "studies-liquidations");
  });

  it("models liquidation levels from the stored open-interest history", async () => {
    await expect.poll(async () => (await studies())?.levels ?? 0, { timeout: 60_000, interval: 500 }).toBeGreaterThan(0);
    const state = (await studies())!;
    expect(state.lhMsg).toBe("");
    expect(state.vals.liqheat).toMatch(/^ESTIMATE · \d+ live levels$/);
    await expect.poll(() => overlayPixels(page(), "#ff7a45", 20), soon).toBeGreaterThan(50);
    await expect.poll(() => overlayTexts(page()), soon)
      .toContain("Liquidation heatmap — ESTIMATE modelled from OI changes + assumed leverage mix; NOT real resting liquidations");
    await snapshot(page(), "studies-liquidation-heat");
  });

  it("shows connecting… after a left-out depth update until the book is synced again", async () => {
    const vals = () => page().evaluate(() => (window as unknown as { __studyVals: Array<[string, string]> }).__studyVals
      .filter(([key]) => key === "obheat").map(([, text]) => text));
    const before = (await vals()).length;
    await real.fakes!.fault("depth_gap", "binance");
    await expect.poll(async () => (await vals()).slice(before), soon).toContain("connecting…");
    await expect.poll(async () => {
      const after = (await vals()).slice(before);
      return after.lastIndexOf("connecting…") < after.length - 1 && after.at(-1)!.startsWith("±1%");
    }, soon).toBe(true);
    expect((await studies())!.synced).toBe(true);
  });

  it("hides the liquidation feed in the phone layout", async () => {
    await page().setViewportSize({ width: 400, height: 800 });
    await expect.poll(async () => (await studies())?.feedShown, soon).toBe(false);
    await page().setViewportSize({ width: 1600, height: 900 });
  });

  it("draws Tokyo, London and New York at their local hours on a one-hour chart", async () => {
    await storeTab({ tfMin: 60, obHeat: false, obDepth: false, obProf: false, liqs: false, liqHeat: false, sessions: true });
    await expect.poll(async () => (await studies())?.sessions.length ?? 0, soon).toBeGreaterThan(0);
    const { sessions } = (await studies())!;
    // each instance starts and ends at its zone's wall-clock hours, whatever the season
    const local = await page().evaluate((list) => list.map(({ tz, s, e }) => {
      const hour = (t: number) => new Intl.DateTimeFormat("en-GB", { timeZone: tz, hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(t);
      return [hour(s), hour(e)];
    }), sessions);
    const want: Record<string, string[]> = { Tokyo: ["09:00", "18:00"], London: ["08:00", "17:00"], "New York": ["08:00", "17:00"] };
    sessions.forEach((box, i) => expect(local[i], box.name).toEqual(want[box.name]));
    expect(sessions.every((box) => box.n > 0)).toBe(true);
    await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.setRange({ from: -1, to: chart.candles.length + 1 });
    });
    await expect.poll(() => overlayTexts(page()), soon).toEqual(expect.arrayContaining([expect.stringMatching(/^(Tokyo|London|New York)$/)]));
    await snapshot(page(), "studies-sessions");
    expect(real.pageErrors).toEqual([]);
  });
});
