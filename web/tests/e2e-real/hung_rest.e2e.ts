// Binance's REST hung, as the trader sees it against the real program: the store holds one-minute and
// five-minute candles and the streamed trades. At five minutes the chart shows its stored bars, at fifteen
// minutes, a timeframe the store has no candle of, the stored minutes folded into its bars, and in both the
// stored trades' cells at once; when Binance answers again, the refill's "candles-filled" brings the venue's
// own candles to the same tab. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { footprintSettled, plotWidth, type Probe } from "../e2e/chart_probe";
import { overlayTexts, recordOverlayTexts } from "../e2e/overlay_probe";
import { pushedEvents } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const script = { trades: 20_000, intervalMs: 25, seed: 11 };
const real = useRealPage("hung-rest", script, [recordOverlayTexts]);

// The program answers from the store once the venue has not answered for 1.5 s; its REST request gives up only
// after 15 s. A chart shown well inside that did not wait for Binance, with room for a loaded machine: how
// quickly it shows is the benchmarks' matter, not this test's.
const beforeRestGivesUpMs = 10_000;

const chartState = () =>
  real.page.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const message = chart?.hostEl.querySelector(".overlay-msg") as HTMLElement | null;
    return {
      tfMin: chart?.tfMin as number | undefined,
      candles: (chart?.candles.length ?? 0) as number,
      partial: chart?.partialCandles === true,
      message: message && !message.hidden ? message.textContent : "",
    };
  });
const strips = async () => (await overlayTexts(real.page)).filter((text) => text.startsWith("Δ ")).length;
// the chart's tab: the same one before and after the refill, no other tab shown between
const activeTab = async () => ({
  id: await real.page.evaluate(() => (window as unknown as Probe).__chart?.ws.id as string | undefined),
  tabs: await real.page.locator("#tabbar .tab").count(),
});

async function chooseTimeframe(typed: string): Promise<void> {
  await real.page.locator("#topbar .tb-tf").click();
  const field = real.page.locator(".tb-tf-field");
  await field.fill(typed);
  await field.press("Enter");
}

describe("a hung Binance REST against the real program", () => {
  // the bars of the page answered from the store
  let foldedBars = 0;

  it("charts one-minute footprints from the venue's candles and the streamed trades", async () => {
    await chooseTimeframe("1");
    await expect.poll(async () => (await chartState()).tfMin, soon).toBe(1);
    await expect.poll(async () => {
      const state = await chartState();
      return state.candles > 100 && !state.partial;
    }, soon).toBe(true);
    // The chart takes the new size on its next resize; fitting before that would fit the old width, whose
    // columns are too narrow for the delta strip.
    const narrow = await plotWidth(real.page);
    await real.page.setViewportSize({ width: 2400, height: 1000 });
    await expect.poll(() => plotWidth(real.page), soon).toBeGreaterThan(narrow);
    await real.page.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.mode = "footprint";
      chart.fpMode.applyMode();
    });
    await footprintSettled(real.page, soon.timeout);
    await expect.poll(strips, soon).toBeGreaterThan(0);
  });

  // Five minutes, the default timeframe, has its own stored bars (and, its window full, may need no fill);
  // fifteen, never charted, folds the stored minutes while its fill hangs.
  it.each([
    ["the stored five-minute bars", 5, false],
    ["fifteen-minute bars folded from the stored minutes", 15, true],
  ])("shows %s and the stored cells while Binance hangs, before its request would give up", async (_name, tfMin, folded) => {
    const tab = await activeTab();
    await real.fakes!.fault("rest_hang", "binance");
    const chosen = Date.now();
    await chooseTimeframe(String(tfMin));
    await expect.poll(async () => {
      const state = await chartState();
      return state.tfMin === tfMin && state.candles > 0 && state.message === "";
    }, { timeout: beforeRestGivesUpMs, interval: 100 }).toBe(true);
    await expect.poll(strips, { timeout: Math.max(500, beforeRestGivesUpMs - (Date.now() - chosen)), interval: 100 }).toBeGreaterThan(0);
    const state = await chartState();
    if (folded) expect(state.partial).toBe(true);
    foldedBars = state.candles;
    expect(await activeTab()).toEqual(tab);
    await real.page.evaluate(() => {
      const page = window as unknown as Probe & { __folded: unknown };
      page.__folded = page.__chart;
    });
    await snapshot(real.page, `real-hung-rest-${tfMin}m`);
  });

  it("takes the venue's candles on the refill's event once Binance answers, on the same tab", async () => {
    const tab = await activeTab();
    await real.fakes!.fault("rest_answer", "binance");
    await expect.poll(async () => (await pushedEvents(real.page, "candles-filled")).length, soon).toBeGreaterThan(0);
    // the chart is built again from the venue's candles, not from the stored page
    const rebuilt = () => real.page.evaluate(() => {
      const page = window as unknown as Probe & { __folded: unknown };
      return page.__chart !== page.__folded;
    });
    await expect.poll(async () => {
      const state = await chartState();
      return state.tfMin === 15 && !state.partial && state.candles >= foldedBars && (await rebuilt());
    }, soon).toBe(true);
    expect(await activeTab()).toEqual(tab);
    await footprintSettled(real.page, soon.timeout);
    await expect.poll(strips, soon).toBeGreaterThan(0);
    await snapshot(real.page, "real-hung-rest-refilled");
    expect(real.pageErrors).toEqual([]);
  });
});
