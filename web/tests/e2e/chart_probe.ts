// The chart view as the browser tests read it: the page's diagnostics handle, the overlay's colours of the
// POC outline and the delta strip, and the waits for whole candles and a drawn footprint.
import type { Page } from "playwright-core";

// The page's diagnostics handle on the chart view; its shape is the view's own.
export type Probe = { __chart: any };

export const poc = "#f0b90b";
export const deltaPos = "#2ebd85";
export const deltaNeg = "#f6465d";

// The view shows candles of a whole first page: one answered from the store alone ("partial", the venue's
// fill still on its way) is made again when the fill lands, and the view a test holds would be gone.
export const candlesComplete = (at: Page, timeout?: number) =>
  at.waitForFunction(
    () => {
      const chart = (window as unknown as Probe).__chart;
      return chart && !chart.destroyed && chart.candles.length > 0 && !chart.partialCandles;
    },
    undefined,
    { timeout },
  );

// The width of the chart's plot as it last laid itself out: a resize reaches it a frame or more later.
export const plotWidth = (at: Page) => at.evaluate(() => (window as unknown as Probe).__chart.plotSize().w as number);

// The footprint of the current zoom is drawn with cells and nothing is being fetched.
export const footprintSettled = (at: Page, timeout?: number) =>
  at.waitForFunction(
    () => {
      const fp = (window as unknown as Probe).__chart?.fpMode;
      return fp && fp.wide && !fp.feed.busy && fp.feed.bars.size > 0 && !fp.history.busy;
    },
    undefined,
    { timeout },
  );

// Pixels near the colour "#rrggbb" that the chart's right price axis drew, such as its last-price label.
export const priceAxisPixels = (at: Page, hex: string) =>
  at.evaluate((hex) => {
    const chart = (window as unknown as Probe).__chart;
    const plotRight = chart.chartEl.getBoundingClientRect().left + chart.plotSize().w;
    const want = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
    let count = 0;
    for (const canvas of chart.chartEl.querySelectorAll("canvas") as NodeListOf<HTMLCanvasElement>) {
      const box = canvas.getBoundingClientRect();
      const ctx = canvas.getContext("2d");
      if (box.left < plotRight - 1 || box.width === 0 || !ctx) continue;
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] >= 200 && want.every((value, k) => Math.abs(data[i + k] - value) <= 24)) count++;
      }
    }
    return count;
  }, hex);
