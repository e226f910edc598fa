// The phone layout against the real program: one page at a time, so the chart is hidden while the Tape page
// shows. A bar that opens while it is hidden leaves the footprint's automatic row size as it was, and so does
// showing the chart again. The page's clock is moved on to the next bar's time to open it. Each state leaves a
// screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { candlesComplete, footprintSettled, type Probe } from "../e2e/chart_probe";
import { recordSockets, value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "BTCUSDT";
const script = { trades: 20_000, intervalMs: 25, seed: 3 };
const real = useRealPage("phone", script);

const chartState = () =>
  real.page.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const plot = chart?.plotSize() ?? { w: 0, h: 0 };
    return { candles: (chart?.candles.length ?? 0) as number, group: chart?.groupTicks as number, w: plot.w as number, h: plot.h as number };
  });
const showPage = (name: string) => real.page.locator(`#mnav button[data-page="${name}"]`).click();

describe("phone layout against the real program", () => {
  it("keeps the automatic row size when a bar opens while the chart page is hidden", async () => {
    // The page's clock becomes one the test can move; the chart reads it as it starts.
    await real.page.clock.install();
    await real.page.setViewportSize({ width: 400, height: 800 });
    await real.page.reload();
    await waitForLink(real.page, soon.timeout);
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    await expect.poll(() => real.page.locator("#mnav button").count(), soon).toBeGreaterThan(0);
    await candlesComplete(real.page, soon.timeout);
    await real.page.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.mode = "footprint";
      chart.fpMode.applyMode();
    });
    await footprintSettled(real.page, soon.timeout);
    const before = await chartState();
    expect(before.w).toBeGreaterThan(0);
    expect(before.group).toBeGreaterThan(0);
    await snapshot(real.page, "real-phone-footprint");

    await showPage("tape");
    await expect.poll(async () => (await chartState()).w, soon).toBe(0);
    // The first flow in the next bar's time opens it on the hidden chart.
    const nextBar = await real.page.evaluate(() => {
      const tfMs = (window as unknown as Probe).__chart.tfMs as number;
      return (Math.floor(Date.now() / tfMs) + 1) * tfMs + 1_000;
    });
    await real.page.clock.setSystemTime(nextBar);
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(before.candles);
    // what the chart does after a range change, and a little more
    await real.page.waitForTimeout(600);
    expect((await chartState()).group).toBe(before.group);
    await snapshot(real.page, "real-phone-tape");

    await showPage("chart");
    await expect.poll(async () => (await chartState()).w, soon).toBeGreaterThan(0);
    await real.page.waitForTimeout(600);
    expect((await chartState()).group).toBe(before.group);
    await snapshot(real.page, "real-phone-chart-again");
    expect(real.pageErrors).toEqual([]);
  });
});

describe("the phone's chart column against the real program", () => {
  // four panes under the chart at the heights a desktop window gives them
  const panes = [
    { id: "pv", kind: "volume", h: 90 }, { id: "pc", kind: "cvd", h: 120 }, { id: "pd", kind: "delta", h: 90 },
    { id: "po", kind: "oi", h: 120 }, { id: "pf", kind: "funding", h: 120 },
  ];

  it("keeps the legends apart, the price in the top bar and half the column for the price chart", async () => {
    const page = await real.browser.newPage({ viewport: { width: 400, height: 860 } });
    try {
      await page.addInitScript(recordSockets);
      await page.goto(real.run!.link);
      await waitForLink(page, soon.timeout);
      await storeTab(page, { tfMin: 1, panes });
      await candlesComplete(page, soon.timeout);
      await expect.poll(() => page.locator("#chartcol .pane").count(), soon).toBe(4);
      await expect.poll(() => page.locator("#topbar .tb-price").textContent(), soon).toMatch(/^\d+\.\d$/);
      await expect.poll(() => page.locator("#mainwrap .legend").textContent(), soon).toContain("BTCUSDT");
      const box = async (selector: string) => (await page.locator(selector).first().boundingBox())!;
      const [line, stack, price, main, column] = await Promise.all(
        ["#mainwrap .legend", "#mainwrap .lstack.mainstack", "#topbar .tb-price", "#mainwrap", "#chartcol"].map(box));
      const scale = await page.evaluate(() => (window as unknown as Probe).__chart.priceScaleWidth() as number);
      await snapshot(page, "real-phone-chart-column");
      expect(stack.y).toBeGreaterThanOrEqual(line.y + line.height);
      expect(line.x + line.width).toBeLessThanOrEqual(main.x + main.width - scale);
      expect(price.x).toBeGreaterThanOrEqual(0);
      expect(price.x + price.width).toBeLessThanOrEqual(400);
      expect(main.height).toBeGreaterThanOrEqual(column.height / 2 - 1);
    } finally {
      await page.close();
    }
  });
});
