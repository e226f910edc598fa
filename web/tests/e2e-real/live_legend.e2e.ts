// The footprint chart's legends and panes against the real program while trades stream: ETHUSDT at one minute
// over all venues, whose candles are Binance perp klines. The rows made of the candles name that source, the
// live bar's delta and CVD reach a new bar soon after it opens, the volume row follows the live bar, a study's
// value shows in its row, and the legend reads on its backing over footprint cells. Screenshots of the
// new bar and of the legend over the cells.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { snapshot } from "../e2e/browser";
import { footprintSettled, type Probe } from "../e2e/chart_probe";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "ETHUSDT";
// about ten minutes of trades on every stream
const script = { trades: 6000, intervalMs: 100, seed: 21 };
const real = useRealPage("live_legend", script);
const page = () => real.page;
const footprintTab = { symbol, name: symbol, tfMin: 1, mode: "footprint" };

const text = (selector: string) => page().locator(selector).first().textContent();
const paneRowNames = (kind: string) => page().locator(`.pane[data-kind="${kind}"] .lrow:not(.lhead) .lname`).allTextContents();

// Whether every series of the pane draws a value at the candle of `time` (seconds), on the main chart's x of that
// candle: the chart library's own points and mapping, as it paints them.
const paneDrawsBar = (at: Page, kind: string, time: number) =>
  at.evaluate(({ kind, time }) => {
    const chart = (window as unknown as Probe).__chart;
    const index = chart.candles.findIndex((c: { time: number }) => c.time === time);
    const pane = chart.panes.find((p: { cfg: { kind: string } }) => p.cfg.kind === kind);
    if (index < 0 || !pane || pane.series.length === 0) return false;
    const x = pane.chart.timeScale().timeToCoordinate(time);
    const drawn = pane.series.every((entry: { api: { data(): ReadonlyArray<{ time: number; value?: number }> } }) => {
      const last = entry.api.data().at(-1);
      return last?.time === time && typeof last.value === "number";
    });
    return drawn && x !== null && Math.abs(x - chart.xOfBar(index)) < 1;
  }, { kind, time });

const lastBarTime = () => page().evaluate(() => {
  const chart = (window as unknown as Probe).__chart;
  return chart?.candles.at(-1)?.time as number | undefined;
});

// The volume row's T and the legend line's V, read together.
const volumes = () => page().evaluate(() => {
  const row = document.querySelector("#mainwrap .volrow .lval")?.textContent ?? "";
  const line = document.querySelector("#mainwrap .legend")?.textContent ?? "";
  return { t: /T ([\d.]+K?)/.exec(row)?.[1] ?? "", v: Number(/V ([\d.]+)/.exec(line)?.[1] ?? Number.NaN) };
});
// V as the volume row writes it: thousands as K, two decimals below 10, none above
const asRow = (v: number) => (v >= 1000 ? `${(v / 1000).toFixed(2)}K` : v.toFixed(v < 10 ? 2 : 0));

// The share of the screenshot's pixels inside the legend line and the main legend's rows that lie further from
// the theme's background than `far` in some colour channel.
async function offBackground(far: number): Promise<number> {
  const boxes = await page().locator("#mainwrap .legend, #mainwrap .mainstack .lrow").evaluateAll((rows) => rows.map((row) => {
    const box = row.getBoundingClientRect();
    return { x: box.left, y: box.top, width: box.width, height: box.height };
  }));
  const bg = await page().evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
  const shot = await page().screenshot({ type: "png" });
  return page().evaluate(async ({ png, boxes, bg, far }) => {
    const image = await createImageBitmap(new Blob([new Uint8Array(png)], { type: "image/png" }));
    const canvas = new OffscreenCanvas(image.width, image.height);
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(image, 0, 0);
    const want = [1, 3, 5].map((k) => parseInt(bg.slice(k, k + 2), 16));
    let count = 0;
    let off = 0;
    for (const box of boxes) {
      const data = ctx.getImageData(Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)).data;
      for (let i = 0; i < data.length; i += 4, count++) if (want.some((v, k) => Math.abs(data[i + k] - v) > far)) off++;
    }
    return count ? off / count : 1;
  }, { png: [...shot], boxes, bg, far });
}

describe("the footprint's legends and panes while trades stream", () => {
  it("names Binance perp klines on the delta and volume rows of an all-venue footprint, and nowhere the footprint's own venues are summed", async () => {
    await storeTab(page(), footprintTab);
    await footprintSettled(page(), soon.timeout);
    await expect.poll(() => text("#mainwrap .volrow .lname"), soon).toBe("Volume · Binance perp klines");
    await expect.poll(() => paneRowNames("delta"), soon).toEqual(["Delta · Binance perp klines"]);
    await expect.poll(() => paneRowNames("cvd"), soon).toEqual(["CVD spot (7 venues)", "CVD perp (8 venues)", "CVD all (15 markets)"]);
    await expect.poll(() => text("#mainwrap .legend"), soon).toContain("Binance perp klines");
  });

  // A pane that waits for something else (a pan, the next page) never draws the new bar within the poll; how
  // soon after its open it does is logged, a speed the benchmarks own.
  it("draws the live bar's delta and CVD once it opens, without a pan or a reload", async () => {
    await page().mouse.move(0, 0);
    const opened = await page().evaluate(() => Math.ceil((Date.now() + 1) / 60000) * 60000);
    await page().waitForFunction((at) => Date.now() >= at, opened, { timeout: 65_000 });
    const reached = { delta: Number.NaN, cvd: Number.NaN };
    await expect.poll(async () => {
      const now = await page().evaluate(() => Date.now());
      if ((await lastBarTime()) !== opened / 1000) return false;
      if (Number.isNaN(reached.delta) && (await paneDrawsBar(page(), "delta", opened / 1000))) reached.delta = now - opened;
      if (Number.isNaN(reached.cvd) && (await paneDrawsBar(page(), "cvd", opened / 1000))) reached.cvd = now - opened;
      return Number.isFinite(reached.delta) && Number.isFinite(reached.cvd);
    }, { timeout: 10_000, interval: 50 }).toBe(true);
    console.log(`the new bar drawn after its open: delta ${reached.delta} ms, CVD ${reached.cvd} ms`);
    await snapshot(page(), "live-legend-new-bar");
  });

  // A row that stopped following never matches again, however long the poll; the poll's length is only room
  // for a loaded machine.
  it("keeps the volume row's total on the live bar's volume as it grows, after each change", async () => {
    await page().mouse.move(0, 0);
    let seen = (await volumes()).v;
    for (let change = 0; change < 3; change++) {
      await expect.poll(async () => (await volumes()).v, soon).not.toBe(seen);
      seen = (await volumes()).v;
      await expect.poll(async () => {
        const { t, v } = await volumes();
        return t === asRow(v);
      }, { timeout: 5000, interval: 20 }).toBe(true);
    }
  });

  it("shows Bar Stats' values in its legend row", async () => {
    await storeTab(page(), { ...footprintTab, barStats: true });
    const value = page().locator('#mainwrap .lrow[data-name="Bar Stats"] .lval');
    await expect.poll(() => value.isVisible(), soon).toBe(true);
    await expect.poll(async () => (await value.textContent()) ?? "", soon).toMatch(/Vol T \d/);
  });

  it("writes the legend on its backing over the footprint's cells", async () => {
    await footprintSettled(page(), soon.timeout);
    // the newest bars, the ones with cells, under the legend, their prices stretched over the plot's height
    await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const n = chart.candles.length;
      const range = chart.visibleRange();
      chart.setRange({ from: n - 3.2, to: n - 3.2 + (range.to - range.from) });
    });
    const chartBox = (await page().locator("#mainchart").boundingBox())!;
    const plot = await page().evaluate(() => (window as unknown as Probe).__chart.plotSize() as { w: number; h: number });
    const axis = { x: chartBox.x + plot.w + 20, y: chartBox.y + plot.h / 2 };
    await page().mouse.move(axis.x, axis.y);
    await page().mouse.down();
    for (let step = 1; step <= 8; step++) await page().mouse.move(axis.x, axis.y - step * 30);
    await page().mouse.up();
    await page().mouse.move(0, 0);
    await footprintSettled(page(), soon.timeout);
    await snapshot(page(), "live-legend-over-cells");
    // Without their text, the backed rows are the background with at most a faint trace of the cells; the
    // same rows bare show the cells.
    await page().addStyleTag({ content: "#mainwrap .legend *, #mainwrap .lrow * { visibility: hidden; }" });
    const backed = await offBackground(40);
    await page().addStyleTag({ content: "#mainwrap .legend, #mainwrap .lrow { background: transparent !important; }" });
    const bare = await offBackground(40);
    await snapshot(page(), "live-legend-bare-rows");
    console.log(`legend pixels off the background: backed ${backed}, bare ${bare}`);
    expect(bare).toBeGreaterThan(0.03);
    expect(backed).toBeLessThan(0.005);
    expect(real.pageErrors).toEqual([]);
  });
});
