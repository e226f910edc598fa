// The footprint chart as a user sees it against the real program: fake exchanges give hours of one-minute
// candles and stream scripted BTCUSDT trades, the page shows the chart in footprint mode. At fit zoom the
// streamed bars carry bid and ask cells, the POC outline and the delta/volume strip; bars from before the
// program started stay plain candles with the no-tick note; a footprint the program rejects shows its error.
// Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { footprintSettled, plotWidth, poc, type Probe } from "../e2e/chart_probe";
import { overlayPixels, overlayTexts, recordOverlayTexts } from "../e2e/overlay_probe";
import { noTickData } from "../../src/chart/footprint_notes";
import { layerOrder, type ChartSurface } from "../../src/chart/surface";
import { command, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { readStreamed } from "./streamed_trades";

const symbol = "BTCUSDT";
// A few seconds a stream, enough trades that a row's bid and ask read as whole coins: the chart's checks
// start once trades are in.
const script = { trades: 600, intervalMs: 10, seed: 11 };
const real = useRealPage("chart", script, [recordOverlayTexts]);

const chartState = () =>
  real.page.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    return { mode: chart?.ws.mode as string | undefined, candles: (chart?.candles.length ?? 0) as number };
  });
const strips = async () => (await overlayTexts(real.page)).filter((text) => text.startsWith("Δ ")).length;
// The cells of the visible bars whose rows reach into the plot, and the bare numbers of the last frame.
const cellNumbers = () =>
  real.page.evaluate(() => {
    const probe = window as unknown as Probe & { __ovTexts: string[] };
    const chart = probe.__chart;
    const [first, last] = chart.visibleBars() as [number, number];
    const group = chart.fpMode.groupTicks as number;
    const tick = chart.meta.tick_size as number;
    const h = chart.plotSize().h as number;
    let cells = 0;
    for (let i = first; i <= last; i++) {
      const bar = chart.fpMode.feed.bars.get(chart.candles[i].time * 1000);
      for (const [row] of bar?.cells ?? []) {
        // a row spans half a tick either side of its first and last tick
        const edges = [chart.priceToY((row * group - 0.5) * tick), chart.priceToY((row * group + group - 0.5) * tick)];
        if (edges.every((y) => y !== null) && Math.max(...edges) >= 0 && Math.min(...edges) <= h) cells++;
      }
    }
    return { cells, numbers: probe.__ovTexts.filter((text) => /^[\d.]+[KM]?$/.test(text)).length };
  });

describe("footprint chart against the real program", () => {
  it("shows hours of the venue's candles in footprint mode once BTCUSDT is added", async () => {
    // The default workspace adds BTCUSDT and opens its chart; the chart switches to footprint mode as its
    // chart-type switch does.
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(0);
    // Wide enough that fit zoom gives columns room for the bid-and-ask layout and the delta/volume strip.
    // The chart takes the new size on its next resize; fitting before that would fit the old width.
    const narrow = await plotWidth(real.page);
    await real.page.setViewportSize({ width: 3600, height: 1100 });
    await expect.poll(() => plotWidth(real.page), soon).toBeGreaterThan(narrow);
    await real.page.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.mode = "footprint";
      chart.fpMode.applyMode();
    });
    // Hours of history from the venue's candles, not only the bars of the streamed trades.
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(40);
    await expect.poll(() => readStreamed(real.fakes!.streamedPath, symbol).length, soon).toBeGreaterThan(0);
  });

  it("at fit zoom draws the streamed bars' bid and ask cells, the POC outline and the delta/volume strip", async () => {
    await footprintSettled(real.page, soon.timeout);
    await expect.poll(strips, soon).toBeGreaterThan(0);
    const texts = await overlayTexts(real.page);
    expect(texts.filter((text) => text.startsWith("V ")).length).toBeGreaterThan(0);
    // Two numbers in every cell, bid and ask, where the one-number layout would write one; the streamed bar
    // grows while trades come in, so read until a frame shows it with rows enough.
    await expect
      .poll(cellNumbers, soon)
      .toSatisfy(({ cells, numbers }) => cells > 20 && numbers === 2 * cells);
    expect(texts).not.toContain(noTickData);
    expect(await overlayPixels(real.page, poc)).toBeGreaterThan(20);
    await snapshot(real.page, "real-footprint-fit");
  });

  it("draws plain candles and the no-tick note where every visible bar is older than the program's start", async () => {
    // On a slow venue the chart shows the stored candles first and takes the venue's when they come: the
    // first bars are the venue's old ones only once those are in.
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(40);
    await footprintSettled(real.page, soon.timeout);
    await real.page.evaluate(() => (window as unknown as Probe).__chart.setRange({ from: 0, to: 14 }));
    // One frame's texts and pixels together: the note, no delta strip, no POC outline.
    const drawn = async () => {
      const texts = await overlayTexts(real.page);
      return { note: texts.includes(noTickData), strip: texts.some((text) => text.startsWith("Δ ")), poc: await overlayPixels(real.page, poc) };
    };
    await expect.poll(drawn, soon).toEqual({ note: true, strip: false, poc: 0 });
    await snapshot(real.page, "real-footprint-before-start");
  });

  it("draws a layer added through the chart's surface and gives it the pointer events that land on it", async () => {
    // Back at the latest bars, where no older page loads to move the range. A square in the middle of the
    // plot above every other layer notes the events it takes.
    await real.page.evaluate(() => (window as unknown as Probe).__chart.fpMode.fitFootprint());
    await real.page.evaluate((order) => {
      const chart = (window as unknown as Probe).__chart as ChartSurface;
      const probe = window as unknown as { __taken: string[]; __removeLayer: () => void };
      const square = () => ({ x: chart.main.plotSize().w / 2 - 30, y: chart.main.plotSize().h / 2 - 30, size: 60 });
      probe.__taken = [];
      probe.__removeLayer = chart.addLayer({
        order,
        draw: (ctx) => ((ctx.fillStyle = "#ff00ff"), ctx.fillRect(square().x, square().y, square().size, square().size)),
        hit: ({ x, y }) => x >= square().x && x <= square().x + square().size && y >= square().y && y <= square().y + square().size,
        pointer: ({ type, price, time }) => void probe.__taken.push(`${type} ${price !== null && price > 0} ${time > 0}`),
      });
    }, layerOrder.notes);
    await expect.poll(() => overlayPixels(real.page, "#ff00ff"), soon).toBeGreaterThan(3000);
    await snapshot(real.page, "real-test-layer");
    const taken = () => real.page.evaluate(() => (window as unknown as { __taken: string[] }).__taken);
    const box = (await real.page.locator("#mainwrap canvas.ov").boundingBox())!;
    const plot = await real.page.evaluate(() => (window as unknown as Probe).__chart.plotSize() as { w: number; h: number });
    const range = () => real.page.evaluate(() => (window as unknown as Probe).__chart.visibleRange().from as number);
    const drag = async (fromX: number, y: number) => {
      await real.page.mouse.move(box.x + fromX, box.y + y);
      await real.page.mouse.down();
      await real.page.mouse.move(box.x + fromX - 150, box.y + y, { steps: 5 });
      await real.page.mouse.up();
    };
    // A press on an indicator line selects the line and goes no further, layers included, and the lines move
    // with every streamed trade: they are hidden while the presses land.
    const showLines = (visible: boolean) =>
      real.page.evaluate((visible) => {
        const chart = (window as unknown as Probe).__chart;
        for (const ind of chart.ws.indicators as { id: string }[]) chart.indicators.setVisible(ind.id, visible);
      }, visible);
    await showLines(false);
    // A drag that starts on the square is the layer's: the chart does not pan.
    const before = await range();
    await drag(plot.w / 2, plot.h / 2);
    await expect.poll(taken, soon).toContain("up true true");
    expect(await taken()).toContain("down true true");
    expect(await range()).toBe(before);
    // Off the square the layer gets nothing and the chart pans as ever.
    const count = (await taken()).length;
    await drag(plot.w / 2 + 200, plot.h / 4);
    await expect.poll(range, soon).not.toBe(before);
    expect((await taken()).length).toBe(count);
    await real.page.evaluate(() => (window as unknown as { __removeLayer: () => void }).__removeLayer());
    await expect.poll(() => overlayPixels(real.page, "#ff00ff"), soon).toBe(0);
    await showLines(true);
  });

  it("shows the program's rejection of the footprint as its text and keeps the candles", async () => {
    await real.page.evaluate(() => (window as unknown as Probe).__chart.fpMode.fitFootprint());
    await footprintSettled(real.page, soon.timeout);
    expect(await command(real.page, "remove_symbol", { symbol })).toMatchObject({ ok: true });
    await real.page.evaluate(() => (window as unknown as Probe).__chart.fpMode.fetchFootprint(true));
    await expect.poll(() => overlayTexts(real.page), soon).toContain(`Footprint error: ${symbol} is not on the watchlist`);
    expect((await chartState()).candles).toBeGreaterThan(40);
    await snapshot(real.page, "real-footprint-error");
    expect(real.pageErrors).toEqual([]);
  });
});
