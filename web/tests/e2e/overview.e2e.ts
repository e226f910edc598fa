// The Overview against the scripted back end, for states the real program cannot be brought to here: the
// flush-bounce card during a flush (the real detector needs an hour of prices across the market), one signal
// still open and following the board's price and one closed; and news from all three sources with their
// status, which needs the news services. The rest of the Overview runs against the real program
// (tests/e2e-real/overview.e2e.ts). Each state leaves a screenshot under test-results/e2e.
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

const news = [
  { id: "tg:1", ts: now - 30_000, src: "tg", src_name: "Watcher Guru", title: '<img src=x onerror="document.title=1">', body: "", url: "javascript:document.title=2", coins: [], tag: "" },
  { id: "bwe:1", ts: now - 5 * minute, src: "bwe", src_name: "BWEnews", title: "Binance will list SOL perpetual", body: "Trading opens at 10:00 UTC.", url: "https://example.invalid/a", coins: ["SOLUSDT"], tag: "listing" },
  { id: "tree:1", ts: now - 3 * 3_600_000, src: "tree", src_name: "Upbit", title: "Upbit delists DOGE", body: "", url: "", coins: ["DOGEUSDT"], tag: "delisting" },
];
const newsSettings = {
  telegram: [{ name: "WatcherGuru", role: "news" }], bwe: true, tree: true, tree_key: "",
  status: { "tg:WatcherGuru": { ok: true, note: "" }, bwe: { ok: true, note: "" }, tree: { ok: false, note: "no API key: public list only" } },
};

beforeAll(async () => {
  browser = await launchChromium();
  backend = await FakeBackend.start(distDir, {
    feeds_flush: () => status,
    feeds_board: () => ({ ts: now, connected: true, rows: [["SOLUSDT", 103.2, -6, 9e8, 0.0001, now + minute, 8, false]] }),
    feeds_history: ({ kind }) => (kind === "news" ? news : []),
    feeds_news_get: () => newsSettings,
  });
  const doc = defaultState();
  const tab = doc.tabs[0]!;
  Object.assign(tab, { kind: "overview", name: "Overview", tool: { widgets: { "w:flush": { type: "flush" }, "w:news": { type: "news" } } } });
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
    expect(await card.locator(".fl-banner").textContent()).toMatch(/^Flush on since (\d\d [A-Z][a-z]{2} )?\d\d:\d\d · deepest -4\.1% · 1 signal\. Plan: long, stop 6%, out after 60 min\.$/);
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

describe("news from every source", () => {
  it("shows the items as text with their tags and coins, opens no script address, and the sources' status", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(backend.link());
    const card = page.locator(".ovb-news");
    await expect.poll(() => card.locator(".on-item").count()).toBe(3);
    expect(await card.locator(".on-title").allTextContents()).toEqual(news.map((item) => item.title));
    expect(await card.locator("img").count()).toBe(0);
    expect(await card.locator(".on-src").allTextContents()).toEqual(["Watcher Guru", "BWEnews", "Upbit"]);
    expect(await card.locator(".on-tag").allTextContents()).toEqual(["LISTING", "DELISTING"]);
    expect(await card.locator(".on-age").allTextContents()).toEqual(["now", "5m ago", "3h ago"]);
    expect(await card.locator(".on-item").nth(1).getAttribute("title")).toBe("Binance will list SOL perpetual\n\nTrading opens at 10:00 UTC.");
    const title = await page.title();
    await card.locator(".on-item").first().click();
    expect(await page.title()).toBe(title);
    expect(page.context().pages()).toHaveLength(1);
    await card.locator(".ow-chip", { hasText: "Listings" }).click();
    expect(await card.locator(".on-title").allTextContents()).toEqual([news[1]!.title, news[2]!.title]);
    await snapshot(page, "overview-news");

    await card.locator(".ow-gear").click();
    await page.locator(".popover button", { hasText: "News sources…" }).click();
    await expect.poll(() => page.locator(".modal .on-status").allTextContents()).toEqual(["● connected", "● connected", "● no API key: public list only"]);
    await snapshot(page, "overview-news-sources");
    await page.close();
    expect(errors).toEqual([]);
  });
});
