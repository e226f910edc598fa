// The trainer page against a scripted trainer, for the states between a call and its answer that the real
// program passes too quickly to see: keys while typing, play ticks during a slow step, a cancelled and a
// failed start, dragging the plan's and the open trade's lines, and the orders the trade buttons send.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, snapshot } from "./browser";
import type { FakeBackend } from "./fake_backend";
import { openTrainerPage, ScriptedTrainer, startBtcSession } from "./trainer_backend";

let browser: Browser;
let backend: FakeBackend;
let trainer: ScriptedTrainer;
let page: Page;
const pageErrors: string[] = [];
const soon = { timeout: 45_000, interval: 100 };

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  trainer = new ScriptedTrainer();
  ({ backend, page } = await openTrainerPage(browser, trainer.commands(), pageErrors));
});
afterEach(async () => {
  await page?.close();
  await backend.close();
  expect(pageErrors).toEqual([]);
});

const key = (name: string) => page.locator(`[data-key=${name}]`);
const text = (name: string) => key(name).textContent();
const steps = () => backend.callsOf("bt_step").map((call) => call.args);

async function startSession(): Promise<void> {
  await startBtcSession(page);
  await expect.poll(() => text("cursorLabel"), soon).toBe("2026-03-05 05:00 UTC");
}

// The page height of a price on the trainer's chart.
async function lineY(price: number): Promise<number> {
  const box = (await key("chart").boundingBox())!;
  const y = await page.evaluate((at) => (window as unknown as { __btChart: { yOfPrice(p: number): number | null } }).__btChart.yOfPrice(at), price);
  return box.y + (y ?? 0);
}

async function drag(fromPrice: number, toPrice: number): Promise<void> {
  const box = (await key("chart").boundingBox())!;
  const x = box.x + box.width / 2;
  await page.mouse.move(x, await lineY(fromPrice));
  await page.mouse.down();
  await page.mouse.move(x, (await lineY(fromPrice) + (await lineY(toPrice))) / 2, { steps: 3 });
  await page.mouse.move(x, await lineY(toPrice), { steps: 3 });
  await page.mouse.up();
}

async function planLimit(): Promise<void> {
  await key("newPlanBtn").click();
  await key("e1type").selectOption("limit");
  await key("e1price").fill("99");
  await key("sl").fill("97");
  await key("tp1").fill("103");
}

describe("trainer page", () => {
  it("steps with the right arrow and plays with space, but not while the ticker box has the keys", async () => {
    await startSession();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => steps().length, soon).toBe(1);
    expect(steps()[0]).toEqual({ sessionId: 1, tf: "1h", n: 1 });
    await expect.poll(() => text("cursorLabel"), soon).toBe("2026-03-05 06:00 UTC");
    await key("coinManual").focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press(" ");
    expect(await key("coinManual").inputValue()).toBe("BTCUSDT ");
    expect(await text("play")).toBe("Play");
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press(" ");
    await expect.poll(() => text("play"), soon).toBe("Pause");
    await expect.poll(() => steps().length, soon).toBeGreaterThan(2);
    await page.keyboard.press(" ");
    await expect.poll(() => text("play"), soon).toBe("Play");
    // the focused Play button takes no click of its own from the space that toggles play
    await key("play").click();
    await expect.poll(() => text("play"), soon).toBe("Pause");
    // a click from the key's release would have run by the time the press returns
    await page.keyboard.press(" ");
    expect(await text("play")).toBe("Play");
    expect(await key("play").evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it("shows the progress strip for a slow step, with the download's progress, and cancels it", async () => {
    await startSession();
    const release = trainer.hold("bt_step");
    await key("step1").click();
    await expect.poll(() => key("progress").isVisible(), soon).toBe(true);
    expect(await text("progressText")).toBe("Loading…");
    backend.emit("bt-fetch-progress", { label: "BTCUSDT 1m", done: 3, total: 4 });
    await expect.poll(() => text("progressText"), soon).toBe("BTCUSDT 1m… 75%");
    await snapshot(page, "trainer-progress");
    trainer.failNext("bt_step", "Cancelled by the user");
    await key("cancelLoad").click();
    await expect.poll(() => backend.callsOf("bt_cancel_load").length, soon).toBe(1);
    expect(await text("notice")).toBe("Cancelling…");
    release();
    await expect.poll(() => text("notice"), soon).toBe("Cancelled");
    await expect.poll(() => key("progress").isVisible(), soon).toBe(false);
    expect(await text("progressText")).toBe("Loading…");
  });

  it("drops play ticks while a step is still running", async () => {
    await startSession();
    await key("speed").selectOption("40");
    const release = trainer.hold("bt_step");
    await key("play").click();
    await expect.poll(() => steps().length, soon).toBe(1);
    // the strip shows once the step has taken 600 ms, some fifteen ticks at this speed; none sent another
    await expect.poll(() => key("progress").isVisible(), soon).toBe(true);
    expect(steps().length).toBe(1);
    release();
    await expect.poll(() => steps().length, soon).toBeGreaterThan(2);
    await key("play").click();
    expect(await text("play")).toBe("Play");
  });

  it("shows a cancelled start as a plain notice and keeps the session a failed start leaves", async () => {
    await startSession();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => text("cursorLabel"), soon).toBe("2026-03-05 06:00 UTC");
    await key("newPlanBtn").click();
    trainer.failNext("bt_start_random", "History download Cancelled");
    await key("randomBtn").click();
    await expect.poll(() => text("notice"), soon).toBe("Cancelled");
    expect(await key("notice").getAttribute("class")).not.toContain("err");
    trainer.failNext("bt_start_random", "No coin has enough history for this timeframe and history length");
    await key("randomBtn").click();
    await expect.poll(() => text("notice"), soon).toBe("No coin has enough history for this timeframe and history length");
    expect(await key("notice").getAttribute("class")).toContain("err");
    expect(await key("randomBtn").isEnabled()).toBe(true);
    expect(await text("cursorLabel")).toBe("2026-03-05 06:00 UTC");
    expect(await key("planBox").isVisible()).toBe(true);
    await key("step1").click();
    await expect.poll(() => steps().at(-1), soon).toEqual({ sessionId: 1, tf: "1h", n: 1 });
    await snapshot(page, "trainer-failed-start");
  });

  it("writes a dragged plan line into its field", async () => {
    await startSession();
    await planLimit();
    await expect.poll(() => page.locator("[data-key=readout]").textContent(), soon).toContain("Risk (1R)");
    await drag(97, 96);
    const stop = Number(await key("sl").inputValue());
    expect(Math.abs(stop - 96)).toBeLessThan(0.15);
    expect(await key("sl").inputValue()).toMatch(/^\d+\.\d{4}$/);
    await snapshot(page, "trainer-plan-dragged");
  });

  it("moves an open trade's stop only with Apply SL move, and closes a part with a one-minute step", async () => {
    await startSession();
    trainer.placeReply = { status: "open", avg_entry: 99, pos_notional: 4950, fills: [{ kind: "entry1", time: trainer.cursor, price: 99, notional: 4950, pnl: 0 }] };
    await planLimit();
    await key("tag").fill("breakout");
    await key("placeBtn").click();
    await expect.poll(() => text("tradeStatus"), soon).toBe("open");
    expect(backend.callsOf("bt_place_plan")[0]!.args.tf).toBe("1h");
    expect(await key("applySl").isEnabled()).toBe(false);
    const stepsBefore = steps().length;
    await drag(97, 98);
    await expect.poll(() => key("applySl").isEnabled(), soon).toBe(true);
    expect(backend.callsOf("bt_trade_order")).toEqual([]);
    await key("applySl").click();
    await expect.poll(() => backend.callsOf("bt_trade_order").length, soon).toBe(1);
    const moved = backend.callsOf("bt_trade_order")[0]!.args.order as { type: string; price: number };
    expect(moved.type).toBe("move_sl");
    expect(Math.abs(moved.price - 98)).toBeLessThan(0.15);
    await expect.poll(() => key("applySl").isEnabled(), soon).toBe(false);
    expect(steps().length).toBe(stepsBefore);
    await key("close25").click();
    await expect.poll(() => backend.callsOf("bt_trade_order").length, soon).toBe(2);
    expect(backend.callsOf("bt_trade_order")[1]!.args.order).toEqual({ type: "close", frac: 0.25 });
    await expect.poll(() => steps().at(-1), soon).toEqual({ sessionId: 1, tf: "1m", n: 1 });
    await key("closeAll").click();
    await expect.poll(() => backend.callsOf("bt_trade_order").length, soon).toBe(3);
    expect(backend.callsOf("bt_trade_order")[2]!.args.order).toEqual({ type: "close", frac: 1 });
    await expect.poll(() => steps().length, soon).toBe(stepsBefore + 2);
    await expect.poll(() => text("tradeStats"), soon).toContain("1 (execute at next open)");
    await snapshot(page, "trainer-trade-open");
    expect(trainer.settings.get("tags")).toEqual(["breakout"]);
  });

  it("places a market plan with a one-minute step, keeps the side and offers the new tag on the next plan", async () => {
    await startSession();
    await key("newPlanBtn").click();
    await key("sideShort").click();
    await key("tag").fill("fade");
    await key("placeBtn").click();
    await expect.poll(() => steps().at(-1), soon).toEqual({ sessionId: 1, tf: "1m", n: 1 });
    const plan = backend.callsOf("bt_place_plan")[0]!.args.plan as { side: string; entry1: { price: unknown } };
    expect(plan.side).toBe("short");
    expect(plan.entry1.price).toBeNull();
    await key("startBtn").click();
    await expect.poll(() => backend.callsOf("bt_start_session").length, soon).toBe(2);
    await expect.poll(() => key("idleBox").isVisible(), soon).toBe(true);
    await key("newPlanBtn").click();
    expect(await key("sideShort").getAttribute("class")).toContain("on");
    expect(await key("tag").inputValue()).toBe("");
    expect(await page.locator("[data-key=tagList] option").evaluateAll((options) => options.map((option) => (option as HTMLOptionElement).value))).toEqual(["fade"]);
  });
});
