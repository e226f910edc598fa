// The trainer page against the real program on the fake exchanges' trainer history (one price path anchored
// at D0, two days before today): a session started at D0 05:00 and stepped, a plan drawn and placed, play
// pausing at each thing that happens to the trade until its stop closes it; then the same run blind, with
// day-count times, no ticker and rescaled prices. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { sentCommands, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { linesOffPane } from "./trainer_chart";

const real = useRealPage("trainer_page", { trainer: true });
const page = () => real.page;
const key = (name: string) => page().locator(`#toolpage [data-key=${name}]`);
const text = async (name: string) => (await key(name).textContent()) ?? "";
// Downloads of the fake's history pace through the program's limiter: long, but bounded.
const load = { timeout: 100_000, interval: 250 };
const pauseNotice = "Replay paused: something happened to your trade (fill, target or stop).";

// D0's date, as the fakes report it
let d0 = "";

interface ChartProbe {
  lastClose: number | null;
  lastTime: number;
  shownMarks: ReadonlyArray<{ text: string }>;
  chart: { options(): { localization: { timeFormatter(time: number): string } } };
}
// What the chart draws: its last close, its markers' texts and the crosshair's label of its last bar.
const chartProbe = () =>
  page().evaluate(() => {
    const chart = (window as unknown as { __btChart: ChartProbe }).__btChart;
    const crosshair = chart.chart.options().localization.timeFormatter(chart.lastTime);
    return { lastClose: chart.lastClose, marks: chart.shownMarks.map((mark) => mark.text), crosshair };
  });

const readout = () => key("readout").locator(".bt-line").evaluateAll((rows) => Object.fromEntries(rows.map((row) => [row.children[0]!.textContent, row.children[1]!.textContent])));

async function openTrainer(): Promise<void> {
  d0 = new Date((await real.fakes!.trainer()).day0_ms).toISOString().slice(0, 10);
  await value(page(), "bt_set_setting", { key: "horizon_days", value: 1 });
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: "Backtest" }).click();
  await key("coin").locator("option").first().waitFor({ state: "attached", timeout: soon.timeout });
}

async function startAt(time: string, blind: boolean): Promise<void> {
  await key("coinManual").fill("BTCUSDT");
  await key("start").fill(`${d0}T${time}`);
  await key("blindChk").setChecked(blind);
  const before = (await sentCommands(page(), "bt_start_session")).length;
  await key("startBtn").click();
  await expect.poll(async () => (await sentCommands(page(), "bt_start_session"))[before]?.ok, load).toBe(true);
  await expect.poll(() => key("startBtn").isEnabled(), load).toBe(true);
  expect(await text("notice")).toBe("");
}

// Plans the long of the run at prices scaled by `factor` (1 outside blind mode).
async function planTrade(factor: number): Promise<void> {
  const price = (at: number) => (at * factor).toFixed(4);
  await key("newPlanBtn").click();
  await key("e1type").selectOption("limit");
  await key("e1price").fill(price(100));
  await key("sl").fill(price(95));
  await key("tp1").fill(price(110));
  await key("tp2").fill(price(120));
  await key("evenSplit").click();
  await key("be").check();
}

// Plays at 25x until the replay pauses.
async function playToPause(): Promise<void> {
  await key("play").click();
  await expect.poll(() => text("play"), load).toBe("Play");
  expect(await text("notice")).toBe(pauseNotice);
}

// The log's times, oldest first.
const logTimes = async () => (await key("tradeLog").locator("div").allTextContents()).map((line) => line.split(" · ")[0]!).reverse();

// Places the plan and plays it to its stop; the log's times at the pause before the stop, while the future is
// still hidden.
async function playThrough(blind: boolean, shots: string): Promise<string[]> {
  await key("placeBtn").click();
  await expect.poll(() => text("tradeStatus"), load).toBe("waiting for fill");
  await key("speed").selectOption("40");
  await playToPause();
  if (!blind) expect(await text("cursorLabel")).toBe(`${d0} 07:01 UTC`);
  await snapshot(page(), `${shots}-pause-fill`);
  await playToPause();
  if (!blind) expect(await text("cursorLabel")).toBe(`${d0} 08:31 UTC`);
  await snapshot(page(), `${shots}-pause-target`);
  const times = await logTimes();
  if (blind) expect(await page().locator("#toolpage").textContent()).not.toContain("BTCUSDT");
  await key("play").click();
  await expect.poll(() => text("tradeStatus"), load).toBe("closed: stop loss");
  expect((await chartProbe()).marks).toEqual(expect.arrayContaining(["E1", "TP1", "BE"]));
  const log = await key("tradeLog").locator("div").allTextContents();
  expect(log).toContainEqual(expect.stringContaining("Funding -0.2020 USD (rate 0.0100%)"));
  await snapshot(page(), `${shots}-closed`);
  return times;
}

describe("the trainer page against the real program", () => {
  let realClose = 0;
  let realTimes: string[] = [];

  it("replays BTCUSDT from D0 05:00, plans a long and plays it to its stop", async () => {
    await openTrainer();
    await startAt("05:00", false);
    expect(await text("coinInfo")).toBe("BTCUSDT");
    expect(await text("cursorLabel")).toBe(`${d0} 05:00 UTC`);
    await snapshot(page(), "real-trainer-start");
    await key("stepN").fill("2");
    await key("stepNBtn").click();
    await expect.poll(() => text("cursorLabel"), load).toBe(`${d0} 07:00 UTC`);
    expect((await chartProbe()).crosshair).toBe(`${d0} 06:00`);
    realClose = (await chartProbe()).lastClose ?? 0;
    await planTrade(1);
    await expect.poll(readout, soon).toEqual({
      "Risk (1R)": "$100.00", Position: "2000.00 USDT notional", "Distance to SL": "5.00%",
      "TP1 R:R": "2.00", "TP2 R:R": "4.00", "Plan R (all TPs hit)": "+3.00R",
    });
    // every line of the plan on screen, to be seen and dragged
    await expect.poll(() => linesOffPane(page()), soon).toEqual([]);
    await snapshot(page(), "real-trainer-plan");
    realTimes = await playThrough(false, "real-trainer");
    for (const time of realTimes) expect(time.startsWith(`${d0} `)).toBe(true);
    expect(real.pageErrors).toEqual([]);
  });

  it("replays the same moment blind: day counts, no ticker and rescaled prices", async () => {
    await startAt("05:00", true);
    expect(await text("coinInfo")).toBe("Blind");
    const startLabel = await text("cursorLabel");
    expect(startLabel).not.toMatch(/\d{4}-\d\d-\d\d/);
    await key("stepN").fill("2");
    await key("stepNBtn").click();
    await expect.poll(() => text("cursorLabel"), load).not.toBe(startLabel);
    expect((await chartProbe()).crosshair).toBe("D+0 06:00");
    const blindClose = (await chartProbe()).lastClose ?? 0;
    const factor = blindClose / realClose;
    expect(factor < 0.6 || factor >= 1.7).toBe(true);
    await snapshot(page(), "real-trainer-blind-start");
    await planTrade(factor);
    const blindTimes = await playThrough(true, "real-trainer-blind");
    // the same moments, as days from D0
    expect(blindTimes).toEqual(realTimes.map((time) => `D+0 ${time.slice(11)}`));
    expect(real.pageErrors).toEqual([]);
  });
});
