// The flush-bounce card during a flush, against the scripted back end: the real detector needs an hour of
// prices across the market before it can flush. One signal is still open and follows the board's price, one
// has closed. The rest of the Overview runs against the real program (tests/e2e-real/overview.e2e.ts). The
// state leaves a screenshot under test-results/e2e.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { defaultState, remoteStateKey } from "../../src/shell/ui_state";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";

let browser: Browser;
let backend: FakeBackend;

const now = Date.now();
const minute = 60_000;
const signal = (id: string, symbol: string, ts: number, price: number) => ({
  type: "signal", id, ts, symbol, trigger: "dump", move_pct: -9.4, window_min: 15, price, stop: price * 0.94, exit_at: ts + 60 * minute, rsi: 38.2,
});
const status = {
  market_pct: -3.6, threshold_pct: -3, active: true, since: now - 80 * minute, depth_pct: -4.1, signals_now: 1, coins: 212, ready: 212, total: 212,
  warming_up: false, connected: true, rule: { text: "Median coin down 3% in an hour: long the fast small caps with 1h RSI at 55 or lower.", stop_pct: 6, hold_min: 60 },
  events: [
    signal("open", "SOLUSDT", now - 20 * minute, 100),
    signal("closed", "DOGEUSDT", now - 75 * minute, 0.2),
    { type: "start", ts: now - 80 * minute, market_pct: -3.1 },
    { type: "end", ts: now - 3 * 86_400_000, minutes: 42, depth_pct: -3.8, signals: 1 },
  ],
};

beforeAll(async () => {
  browser = await launchChromium();
  backend = await FakeBackend.start(distDir, {
    feeds_flush: () => status,
    feeds_board: () => ({ ts: now, connected: true, rows: [["SOLUSDT", 103.2, -6, 9e8, 0.0001, now + minute, 8, false]] }),
    feeds_history: () => [],
  });
  const doc = defaultState();
  const tab = doc.tabs[0]!;
  Object.assign(tab, { kind: "overview", name: "Overview", tool: { widgets: { "w:flush": { type: "flush" } } } });
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
});
afterAll(async () => {
  await browser?.close();
  await backend?.close();
});

describe("flush bounce during a flush", () => {
  it("shows the banner, the open signal's result and minutes left, and the closed one dimmed", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(backend.link());
    const card = page.locator(".ovb-flush");
    await expect.poll(() => card.locator(".fl-sig").count()).toBe(2);
    expect(await card.locator(".ow-live").textContent()).toBe("FLUSH ON");
    expect(await card.locator(".fl-num").textContent()).toBe("-3.60%");
    expect(await card.locator(".fl-banner").textContent()).toMatch(/^Flush on since \d\d:\d\d · deepest -4\.1% · 1 signal\. Plan: long, stop 6%, out after 60 min\.$/);
    await expect.poll(() => card.locator(".fl-sig.open b").textContent()).toBe("+3.2%");
    expect(await card.locator(".fl-sig.open").textContent()).toMatch(/40m$/);
    expect(await card.locator(".fl-sig:not(.open)").textContent()).toMatch(/closed$/);
    expect(await card.locator(".fl-note").allTextContents()).toEqual([
      expect.stringMatching(/Flush started · market -3\.1% in 1h$/),
      expect.stringMatching(/Flush ended after 42m · deepest -3\.8% · 1 signal$/),
    ]);
    await snapshot(page, "overview-flush-on");
    await page.close();
    expect(errors).toEqual([]);
  });
});
