// The footprint signals, the volume profile, the TPO and the big-trade bubbles against the real program: the
// fake exchanges stream scripted trades on every venue (sizes up to 50 lots of 0.001 BTC, about 3000 USD at
// 60000) over four hours of candles. The studies are switched on in the stored tab with a bubble minimum that
// only the largest trades pass, and the page loaded again: bubbles follow the stream, the day profile writes
// its VAH, VAL and POC, the "tpo" chart type its letters and lines, and signals come from the detector once
// bars closed. Screenshots of each.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { overlayTexts, recordOverlayTexts } from "../e2e/overlay_probe";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "BTCUSDT";
// Trades for the whole file, so the bars keep closing.
const script = { trades: 9000, intervalMs: 100, seed: 11 };
const real = useRealPage("signals_profiles", script, [recordOverlayTexts]);
const page = () => real.page;
const bubbleMin = 2900;

const chartState = () =>
  page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    if (!chart) return null;
    const layer = (name: string) => [...chart.built].find(([kind]: [{ name: string }]) => kind.name === name)?.[1];
    return {
      bubbles: layer("bubbles").rows as Array<[number, number, number, number, number, number]>,
      signals: layer("signals").list() as Array<{ kind: string; strength: number }>,
      legend: (chart.legend.studyVals.get("signals") ?? "") as string,
      mode: chart.ws.mode as string,
    };
  });

const level = (name: string) => expect.stringMatching(new RegExp(`^${name} \\d+\\.\\d$`));

describe("signals, profiles and bubbles against the real program", () => {
  it("draws a bubble for each streamed trade of at least the minimum, sized by its notional", async () => {
    await expect.poll(() => value<string[]>(page(), "watchlist"), soon).toContain(symbol);
    await storeTab(page(), {
      tfMin: 1, mode: "candles", bubbles: true, bubbleMin, vpAuto: true, vpMode: "session", signals: true,
      so: { sigRows: "5", sigMinStrength: 0, sigWarmup: 1, sigNakedPoc: true },
    });
    await expect.poll(async () => (await chartState())?.bubbles.length ?? 0, soon).toBeGreaterThan(2);
    const { bubbles } = (await chartState())!;
    expect(bubbles.every((row) => row[5] >= bubbleMin)).toBe(true);
    // in time order, as the paint's lookup needs them
    expect(bubbles.every((row, i) => i === 0 || bubbles[i - 1][0] <= row[0])).toBe(true);
    await expect.poll(async () => (await overlayTexts(page())).some((text) => /^\d\.\dK$/.test(text)), soon).toBe(true);
    await snapshot(page(), "signals-profiles-bubbles");
  });

  it("draws the day's volume profile with its value area and POC", async () => {
    await expect.poll(() => overlayTexts(page()), soon).toEqual(expect.arrayContaining([level("VAH"), level("VAL"), level("POC")]));
    const texts = await overlayTexts(page());
    const at = (name: string) => Number(texts.find((text) => text.startsWith(`${name} `))!.split(" ")[1]);
    expect(at("VAL")).toBeLessThan(at("POC"));
    expect(at("POC")).toBeLessThan(at("VAH"));
    await snapshot(page(), "signals-profiles-volume");
  });

  it("shows the TPO letters and lines over a thin close line in the tpo chart type", async () => {
    await storeTab(page(), { tfMin: 5, mode: "tpo", bubbles: false, vpAuto: false });
    await expect.poll(() => overlayTexts(page()), soon).toEqual(expect.arrayContaining(["VAH", "VAL", "POC", "Mid", "A"]));
    expect((await chartState())!.mode).toBe("tpo");
    await snapshot(page(), "signals-profiles-tpo");
  });

  it("draws the signals the detector finds once bars closed, with the row size in the legend", async () => {
    await storeTab(page(), { tfMin: 1, mode: "candles" });
    await expect.poll(async () => (await chartState())?.legend ?? "", soon).toMatch(/^rows: 5 ticks( · .+)?$/);
    // the first bar that closes after the program started can be up to two minutes away
    await expect.poll(async () => (await chartState())?.signals.length ?? 0, { timeout: 150_000, interval: 1000 }).toBeGreaterThan(0);
    const known = ["stacked_imbalance", "absorption", "delta_divergence", "exhaustion", "unfinished_auction", "trapped_poc", "naked_poc"];
    expect((await chartState())!.signals.every((s) => known.includes(s.kind))).toBe(true);
    // the streamed bars only, wide enough to read
    await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.setRange({ from: chart.candles.length - 8, to: chart.candles.length + 1 });
    });
    await expect.poll(async () => (await overlayTexts(page())).some((text) => /^(STACK|ABS|UA|nPOC|D|E|T)( |$)/.test(text)), soon).toBe(true);
    await snapshot(page(), "signals-profiles-signals");
    expect(real.pageErrors).toEqual([]);
  }, 170_000);
});
