// The chart view in a browser against a scripted remote back end: the footprint at fit zoom, its fallbacks
// and errors, paging back, live "flow", and the redraw time and frame rate (measured and reported, not
// asserted). Each state leaves a screenshot under test-results/e2e.
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, platform, release, totalmem } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { distDir, launchChromium, snapshot, webDir } from "./browser";
import { chartDocument, footprintBar, marketCommands, tallCandles, tfMs, type MarketScript } from "./chart_fixture";
import { FakeBackend } from "./fake_backend";
import { overlayPixels, overlayTexts, recordOverlayTexts } from "./overlay_probe";
import { deltaNeg, deltaPos, footprintSettled, poc, priceAxisPixels, type Probe } from "./chart_probe";
import { noTickData as noTickNote } from "../../src/chart/footprint_notes";

let browser: Browser;
let backend: FakeBackend | undefined;
let page: Page | undefined;
const pageErrors: string[] = [];

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
afterEach(async () => {
  await page?.close();
  await backend?.close();
  page = undefined;
  backend = undefined;
  expect(pageErrors).toEqual([]);
  pageErrors.length = 0;
});

interface Opening {
  mode: string;
  width: number;
  height: number;
  now?: number;
}

async function openChart(script: MarketScript, { mode, width, height, now }: Opening): Promise<Page> {
  backend = await FakeBackend.start(distDir, marketCommands(script));
  backend.kv.set("ui:state:remote", chartDocument(mode));
  const opened = await browser.newPage({ viewport: { width, height } });
  page = opened;
  opened.on("pageerror", (error) => pageErrors.push(error.message));
  if (now !== undefined) await opened.clock.setFixedTime(now);
  await opened.addInitScript(recordOverlayTexts);
  await opened.goto(backend.link());
  await opened.waitForFunction(() => ((window as unknown as Probe).__chart?.candles.length ?? 0) > 0);
  return opened;
}

// A loaded machine may take seconds for what usually takes a frame.
const eventually = { timeout: 10_000 };

const overlayNote = (at: Page, text: string) =>
  expect.poll(() => overlayTexts(at), eventually).toContain(text);

function startFlow(group: number, candles: ReturnType<typeof tallCandles>, everyMs = 250) {
  const last = candles[candles.length - 1];
  let count = 0;
  const timer = setInterval(() => {
    count++;
    const bar = footprintBar(last, group);
    bar.cells = bar.cells.map(([row, bid, ask]) => [row, bid + count, ask + count]);
    backend?.emit("flow", {
      symbol: "BTCUSDT", tf_min: 5, group, mask: 65535, bars: [bar], trades: [], n: 1, buy: 1, sell: 0,
      px: { last: last.c + count, hi: last.c + count, lo: last.c, vol: 1, bvol: 1, svol: 0, sbvol: 0 },
    });
  }, everyMs);
  return { stop: () => clearInterval(timer), count: () => count };
}

// The row size of the view the back end has confirmed, once that is the last one asked for and the one
// the chart shows, after the first load's range follow-up (which may change the automatic row size).
async function subscribedGroup(at: Page): Promise<number> {
  const settled = async () => {
    const calls = backend?.callsOf("set_view") ?? [];
    const asked = (calls.at(-1)?.args.view as { group?: number } | undefined)?.group;
    const [ready, confirmed, shown] = await at.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      return [chart.ready, chart.subscribed?.group, chart.groupTicks];
    });
    return ready && asked !== undefined && asked === confirmed && confirmed === shown ? shown : undefined;
  };
  await expect.poll(settled, eventually).toBeTypeOf("number");
  return (await settled()) as number;
}

describe("footprint", () => {
  it("at fit zoom draws bid and ask cells, the POC outline and the delta/volume strip", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles }, { mode: "footprint", width: 2700, height: 1100 });
    await footprintSettled(at);
    const spacing = await at.evaluate(() => (window as unknown as Probe).__chart.barSpacing());
    expect(spacing).toBeGreaterThanOrEqual(94);
    expect(spacing).toBeLessThanOrEqual(110);
    const strips = async () => (await overlayTexts(at)).filter((text) => text.startsWith("Δ ")).length;
    await expect.poll(strips, eventually).toBeGreaterThan(20);
    const texts = await overlayTexts(at);
    expect(texts.filter((text) => text.startsWith("V ")).length).toBeGreaterThan(20);
    expect(texts.filter((text) => /^\d+$/.test(text)).length).toBeGreaterThan(1000);
    expect(texts).not.toContain(noTickNote);
    expect(await overlayPixels(at, poc)).toBeGreaterThan(100);
    expect(await overlayPixels(at, deltaPos, 20, 199)).toBeGreaterThan(10_000);
    expect(await overlayPixels(at, deltaNeg, 20, 199)).toBeGreaterThan(10_000);
    expect(backend?.callsOf("footprint")[0]?.args).toMatchObject({ symbol: "BTCUSDT", tfMin: 5, mask: 65535 });
    await snapshot(at, "footprint-fit");
  });

  it("draws plain candles and the no-tick note when every bar lies before the tick buffer", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles, bufferStart: Date.now() + 86_400_000 }, { mode: "footprint", width: 1600, height: 900 });
    await overlayNote(at, noTickNote);
    const texts = await overlayTexts(at);
    expect(texts.some((text) => text.startsWith("Δ "))).toBe(false);
    expect(await overlayPixels(at, deltaPos)).toBeGreaterThan(500);
    expect(await overlayPixels(at, deltaNeg)).toBeGreaterThan(500);
    expect(await overlayPixels(at, poc)).toBe(0);
    await snapshot(at, "footprint-before-buffer");
  });

  it("keeps the last-price label on the price axis in the last bar's colour", async () => {
    const candles = tallCandles(400);
    const last = candles[candles.length - 1];
    const colour = last.c >= last.o ? deltaPos : deltaNeg;
    const at = await openChart({ candles }, { mode: "candles", width: 1600, height: 900 });
    await expect.poll(() => priceAxisPixels(at, colour), eventually).toBeGreaterThan(200);
    const inCandles = await priceAxisPixels(at, colour);
    await at.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.mode = "footprint";
      chart.fpMode.applyMode();
    });
    await footprintSettled(at);
    expect(await at.evaluate(() => (window as unknown as Probe).__chart.fpMode.wide)).toBe(true);
    await expect.poll(() => priceAxisPixels(at, colour), eventually).toBeGreaterThan(inCandles / 2);
    await snapshot(at, "footprint-price-label");
  });

  it("shows a rejected footprint request as its text and keeps the chart", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles, footprintError: "BTCUSDT is not on the watchlist" }, { mode: "footprint", width: 1600, height: 900 });
    await overlayNote(at, "Footprint error: BTCUSDT is not on the watchlist");
    expect(await at.evaluate(() => (window as unknown as Probe).__chart.candles.length)).toBe(300);
    await snapshot(at, "footprint-error");
  });
});

describe("remote link", () => {
  it("subscribes the view again and refetches the footprint after the link came back", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles }, { mode: "footprint", width: 1600, height: 900 });
    const group = await subscribedGroup(at);
    await footprintSettled(at);
    const views = backend?.callsOf("set_view").length ?? 0;
    const fetches = backend?.callsOf("footprint").length ?? 0;
    backend?.dropClients();
    await expect.poll(() => backend?.callsOf("set_view").length, eventually).toBe(views + 1);
    expect(backend?.callsOf("set_view").at(-1)?.args.view).toMatchObject({ group });
    await expect.poll(() => backend?.callsOf("footprint").length, eventually).toBeGreaterThan(fetches);
    expect(await at.locator("#linkbar").isVisible()).toBe(false);
  });
});

describe("candles", () => {
  it("shows the last 140 bars, pages back one page at a time near the left edge and stops at the start", async () => {
    const candles = tallCandles(700);
    const at = await openChart({ candles }, { mode: "candles", width: 1400, height: 800 });
    const range = () => at.evaluate(() => (window as unknown as Probe).__chart.visibleRange());
    const held = () => at.evaluate(() => (window as unknown as Probe).__chart.candles.length);
    const first = await range();
    expect(first.from).toBeCloseTo(160, 6);
    expect(first.to).toBeCloseTo(308, 6);
    for (const [expected, shift] of [[600, 300], [700, 100]]) {
      await at.evaluate(() => (window as unknown as Probe).__chart.setRange({ from: 5, to: 60 }));
      await expect.poll(held, eventually).toBe(expected);
      const after = await range();
      expect(after.from).toBeCloseTo(5 + shift, 0);
    }
    // at the start a range at the left edge starts no request: loadingOlder would be set at once
    const asked = await at.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.onRange({ from: 1, to: 50 });
      return chart.loadingOlder;
    });
    expect(asked).toBe(false);
    const pages = backend?.callsOf("candles").map((call) => call.args.before) ?? [];
    expect(pages).toEqual([null, candles[400].t, candles[100].t]);
    const times = await at.evaluate(() => (window as unknown as Probe).__chart.candles.map((c: { time: number }) => c.time));
    expect(times).toEqual(candles.map((candle) => candle.t / 1000));
    await snapshot(at, "candles-paged");
  });

  it("folds flow into the last candle, takes volume from its own view only, and rolls at the bar boundary", async () => {
    const now = Math.floor(Date.now() / tfMs) * tfMs + 60_000;
    const candles = tallCandles(300, now);
    const at = await openChart({ candles }, { mode: "candles", width: 1400, height: 800, now });
    const group = await subscribedGroup(at);
    const last = () => at.evaluate(() => (window as unknown as Probe).__chart.candles.at(-1));
    const flow = (view: number, px: Record<string, number>) =>
      backend?.emit("flow", { symbol: "BTCUSDT", tf_min: 5, group: view, mask: 65535, bars: [], trades: [], n: 1, px });
    const close = candles[candles.length - 1];

    flow(group, { last: close.h + 5, hi: close.h + 5, lo: close.l, vol: 2, bvol: 1, svol: 0, sbvol: 0 });
    await expect.poll(last, eventually).toMatchObject({ close: close.h + 5, high: close.h + 5, volume: close.v + 2 });
    flow(group + 1, { last: close.h + 6, hi: close.h + 6, lo: close.l, vol: 2, bvol: 1, svol: 0, sbvol: 0 });
    await expect.poll(last, eventually).toMatchObject({ close: close.h + 6, volume: close.v + 2 });
    backend?.emit("flow", { symbol: "ETHUSDT", tf_min: 5, group, mask: 65535, px: { last: 1, hi: 1, lo: 1 } });

    await at.clock.setFixedTime(now + tfMs);
    flow(group, { last: close.h + 900, hi: close.h + 900, lo: close.h + 890, vol: 3, bvol: 3, svol: 0, sbvol: 0 });
    await expect.poll(last, eventually).toMatchObject({
      time: (close.t + tfMs) / 1000, open: close.h + 6, high: close.h + 900, low: close.h + 6, close: close.h + 900, volume: 3,
    });
    expect(await at.evaluate(() => (window as unknown as Probe).__chart.candles.length)).toBe(301);
    await snapshot(at, "candles-live-roll");
  });
});

// Redraw time of the footprint as it stands and the frame rate while "flow" arrives every 250 ms.
async function measureScene(at: Page, candles: ReturnType<typeof tallCandles>) {
  await at.waitForFunction(() => {
    const chart = (window as unknown as Probe).__chart;
    const fp = chart.fpMode;
    const [first, last] = chart.visibleBars();
    if (!fp.wide || fp.feed.busy || chart.subscribed?.group !== chart.groupTicks) return false;
    for (let i = first; i <= last; i++) if (!fp.feed.bars.has(chart.candles[i].time * 1000)) return false;
    return true;
  });
  const redraw = await at.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const [first, last] = chart.visibleBars();
    let cells = 0;
    for (let i = first; i <= last; i++) cells += chart.fpMode.feed.bars.get(chart.candles[i].time * 1000)?.cells.length ?? 0;
    // Reading a pixel back makes the canvas paint what the draw recorded, so a round is the whole redraw.
    const canvas = chart.overlay.canvas as HTMLCanvasElement;
    const times: number[] = [];
    for (let round = 0; round < 30; round++) {
      const started = performance.now();
      chart.overlay.draw();
      canvas.getContext("2d")!.getImageData(0, 0, 1, 1);
      times.push(performance.now() - started);
    }
    times.sort((a, b) => a - b);
    return {
      bars: last - first + 1, cellsPerBar: cells / (last - first + 1), barSpacing: chart.barSpacing(), plot: chart.plotSize(),
      medianMs: times[15], maxMs: times[29],
    };
  });
  const flow = startFlow(await subscribedGroup(at), candles);
  const frames = await at.evaluate(
    () =>
      new Promise<{ fps: number; longestFrameMs: number }>((resolve) => {
        const started = performance.now();
        let count = 0;
        let previous = started;
        let longest = 0;
        const step = (time: number) => {
          count++;
          longest = Math.max(longest, time - previous);
          previous = time;
          if (time - started < 5000) requestAnimationFrame(step);
          else resolve({ fps: (count * 1000) / (time - started), longestFrameMs: longest });
        };
        requestAnimationFrame(step);
      }),
  );
  flow.stop();
  expect(flow.count()).toBeGreaterThanOrEqual(15);
  return { redraw, underFlow: { ...frames, events: flow.count() } };
}

describe("performance", () => {
  const report: Record<string, unknown> = {};
  afterAll(() => {
    const dir = join(webDir, "test-results", "e2e");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "chart-performance.json"), `${JSON.stringify({ machine: machine(), ...report }, null, 2)}\n`);
    console.log("chart performance", JSON.stringify({ machine: machine(), ...report }));
  });

  it("measures the footprint at fit zoom in a 1600 x 900 window", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles }, { mode: "footprint", width: 1600, height: 900 });
    report.fitZoom1600x900 = await measureScene(at, candles);
  });

  it("measures 300 visible footprint bars of about 50 cells each", async () => {
    const candles = tallCandles(400);
    const at = await openChart({ candles }, { mode: "footprint", width: 3900, height: 1200 });
    await footprintSettled(at);
    await at.evaluate(() => (window as unknown as Probe).__chart.setRange({ from: 100, to: 400 }));
    await at.waitForFunction(() => {
      const [first, last] = (window as unknown as Probe).__chart.visibleBars();
      return last - first + 1 >= 300;
    });
    const scene = await measureScene(at, candles);
    expect(scene.redraw.bars).toBeGreaterThanOrEqual(300);
    expect(scene.redraw.cellsPerBar).toBeGreaterThanOrEqual(45);
    report.bars300 = scene;
    await snapshot(at, "footprint-300-bars");
  });
});

function machine(): string {
  const cores = cpus();
  return `${cores[0]?.model ?? "cpu"} × ${cores.length}, ${Math.round(totalmem() / 2 ** 30)} GiB, ${platform()} ${release()}`;
}
