// A feed that stops, as the trader sees it against the real program: the fake exchanges keep every stream
// connection open and send nothing, or drop the streams and refuse them. The status bar counts the silent
// streams and the plot says "no trades" with the sources in its tip; the status-bar clock and the countdown
// go on each second, also without animation frames; the bar whose time comes opens as an empty slot, a gap
// on the time axis that stays once trades come back. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { venueNames } from "../../src/transport/venues";
import type { Fault } from "./fake_exchanges";
import { soon, useRealPage } from "./real_page";

// A trade every 50 ms on every stream, for longer than the file runs.
const script = { trades: 40_000, intervalMs: 50, seed: 11 };
const real = useRealPage("silent-feed", script);

// The rule calls a busy stream silent once its last trade is 5 s old; the page shows it within 5 s more.
const silentWithinMs = 10_000;
// A drop shows in the streams' states at once; the page reads them from the next health snapshot.
const downWithinMs = 5_000;
// Two one-minute bars open, whenever in its minute the silence began, with room for a busy machine.
const twoBarsMs = 130_000;

const statusText = () => real.page.locator("#statusbar").textContent();
const chip = () => real.page.locator("#mainwrap .silence-chip");
const chipShown = async () => ((await chip().isVisible()) ? (await chip().textContent()) ?? "" : null);
const everyVenue = (fault: Fault) => Promise.all(venueNames.map((venue) => real.fakes!.fault(fault, venue)));

// "streams 15/15 live" as [live, counted]
const liveCount = async () => {
  const match = (await statusText())?.match(/streams (\d+)\/(\d+) live/);
  return match ? [Number(match[1]), Number(match[2])] : null;
};
const allLive = async () => {
  const count = await liveCount();
  return count !== null && count[1] > 0 && count[0] === count[1];
};

// The texts an element showed, in order, as the page changed them: the status bar's clock and the countdown.
const recordTexts = () =>
  real.page.evaluate(() => {
    const page = window as unknown as { __clock: string[]; __countdown: string[] };
    page.__clock = [];
    page.__countdown = [];
    const keep = (list: string[], text: string | null | undefined) => {
      if (text && list[list.length - 1] !== text) list.push(text);
    };
    const bar = document.getElementById("statusbar")!;
    new MutationObserver(() => keep(page.__clock, bar.querySelector(".mono")?.textContent)).observe(bar, { childList: true, subtree: true });
    const countdown = document.querySelector("#mainwrap .countdown .cd-t")!;
    new MutationObserver(() => keep(page.__countdown, countdown.textContent)).observe(countdown, { childList: true, characterData: true, subtree: true });
  });
// Holds back the page's animation frames, as a window in the background does, and lets them run again.
const holdFrames = (hold: boolean) =>
  real.page.evaluate((hold) => {
    const page = window as unknown as { __frames?: { run: typeof requestAnimationFrame; held: FrameRequestCallback[] } };
    if (hold) {
      const frames = (page.__frames = { run: window.requestAnimationFrame.bind(window), held: [] as FrameRequestCallback[] });
      window.requestAnimationFrame = (callback) => frames.held.push(callback);
      return;
    }
    const frames = page.__frames!;
    window.requestAnimationFrame = frames.run;
    for (const callback of frames.held) frames.run(callback);
  }, hold);
const recorded = () => real.page.evaluate(() => {
  const page = window as unknown as { __clock: string[]; __countdown: string[] };
  return { clock: page.__clock, countdown: page.__countdown };
});
// "Mon 12:34:56 UTC" or "00:59" as seconds
const clockSeconds = (text: string) => {
  const [h, m, s] = text.match(/(\d\d):(\d\d):(\d\d)/)!.slice(1).map(Number);
  return h * 3600 + m * 60 + s;
};
const countdownSeconds = (text: string) => {
  const [m, s] = text.split(":").map(Number);
  return m * 60 + s;
};
// each step one second on, wrapping at `period` seconds
const steps = (values: number[], period: number, direction: 1 | -1) =>
  values.slice(1).map((value, i) => (((value - values[i]) * direction) % period + period) % period);

// The bars on the time axis after `from` (seconds) up to now, and whether the main chart draws one there:
// the series holds no item for a slot, the time scale still gives it its place.
const barsAfter = (from: number) =>
  real.page.evaluate((from) => {
    const chart = (window as unknown as Probe).__chart;
    const drawn = new Set((chart.series.data() as Array<{ time: number }>).map((item) => item.time));
    const bars: Array<{ time: number; drawn: boolean }> = [];
    for (let time = from + 60; time <= Date.now() / 1000; time += 60) {
      if (chart.chart.timeScale().timeToCoordinate(time) !== null) bars.push({ time, drawn: drawn.has(time) });
    }
    return bars;
  }, from);
const lastDrawnTime = () =>
  real.page.evaluate(() => ((window as unknown as Probe).__chart.series.data() as Array<{ time: number }>).at(-1)!.time);

describe("a silent feed against the real program", () => {
  it("streams every venue live on a one-minute chart", async () => {
    await expect.poll(allLive, soon).toBe(true);
    await real.page.locator("#topbar .tb-tf").click();
    const field = real.page.locator(".tb-tf-field");
    await field.fill("1");
    await field.press("Enter");
    await expect.poll(() => real.page.locator("#topbar .tb-tf").textContent(), soon).toBe("1m");
    await expect.poll(() => real.page.evaluate(() => (window as unknown as Probe).__chart?.candles.length ?? 0), soon).toBeGreaterThan(10);
    await expect.poll(() => real.page.locator("#mainwrap .countdown").isVisible(), soon).toBe(true);
    expect(await chipShown()).toBeNull();
  });

  it("counts the silent streams and shows the chip once the venues send nothing, the clocks ticking on without frames", async () => {
    await everyVenue("silent");
    const counted = (await liveCount())![1];
    await expect.poll(statusText, { timeout: silentWithinMs, interval: 100 }).toContain(`${counted} silent stream(s)`);
    expect(await statusText()).toContain(`streams 0/${counted} live`);
    // The chip reads the same health as the status bar on its next second; the rest is room for a loaded machine.
    await expect.poll(chipShown, { timeout: 5_000, interval: 100 }).toMatch(/^no trades \d+s$/);
    const tip = (await chip().getAttribute("title"))!.split("\n");
    expect(tip.length).toBe(counted);
    expect(tip.every((line) => /^[a-z]+:(perp|spot): silent \d+s$/.test(line))).toBe(true);
    await snapshot(real.page, "real-silent-feed-chip");

    // A window in the background gets no animation frames: they wait until it is shown again.
    await holdFrames(true);
    await recordTexts();
    await expect.poll(async () => {
      const { clock, countdown } = await recorded();
      return Math.min(clock.length, countdown.length);
    }, { timeout: 15_000, interval: 250 }).toBeGreaterThanOrEqual(5);
    await holdFrames(false);
    const { clock, countdown } = await recorded();
    expect(steps(clock.map(clockSeconds), 86_400, 1).every((step) => step === 1)).toBe(true);
    expect(steps(countdown.map(countdownSeconds), 60, -1).every((step) => step === 1)).toBe(true);
    // the chip's age moves with them
    const age = Number((await chipShown())!.match(/\d+/)![0]);
    await expect.poll(async () => Number((await chipShown())?.match(/\d+/)?.[0] ?? 0), soon).toBeGreaterThan(age);
  });

  it("opens the bar whose time comes as an empty slot, a gap on the time axis", async () => {
    const lastDrawn = await lastDrawnTime();
    // one bar that passed whole without a trade, and the current one
    await expect.poll(async () => (await barsAfter(lastDrawn)).length, { timeout: twoBarsMs, interval: 250 }).toBeGreaterThanOrEqual(2);
    expect((await barsAfter(lastDrawn)).every((bar) => !bar.drawn)).toBe(true);
    await snapshot(real.page, "real-silent-feed-gap");

    // Trades come back: the chip goes, the current bar fills, the bar passed without a trade stays a gap.
    const gap = (await barsAfter(lastDrawn))[0];
    await everyVenue("speak");
    await expect.poll(chipShown, soon).toBeNull();
    await expect.poll(allLive, soon).toBe(true);
    await expect.poll(async () => (await barsAfter(lastDrawn)).at(-1)!.drawn, soon).toBe(true);
    expect((await barsAfter(lastDrawn))[0]).toEqual(gap);
    await snapshot(real.page, "real-silent-feed-back");
  }, 3 * twoBarsMs);

  it("shows the chip within 5 s of a drop that the venues keep refusing, and drops it once they accept", async () => {
    await everyVenue("refuse");
    await expect.poll(chipShown, { timeout: downWithinMs, interval: 100 }).toMatch(/^no trades \d+s$/);
    expect(await statusText()).toMatch(/streams 0\/\d+ live/);
    const tip = (await chip().getAttribute("title"))!.split("\n");
    expect(tip.every((line) => /^[a-z]+:(perp|spot): (reconnecting|stale) \d+s/.test(line))).toBe(true);
    await snapshot(real.page, "real-silent-feed-drop");
    await everyVenue("accept");
    await expect.poll(chipShown, soon).toBeNull();
    await expect.poll(allLive, soon).toBe(true);
    expect(real.pageErrors).toEqual([]);
  });
});
