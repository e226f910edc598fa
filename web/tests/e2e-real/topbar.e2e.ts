// The top bar, the market picker and the side panels against the real program and the fake exchanges
// (BTCUSDT and ETHUSDT on every venue): picking by keyboard, stars that stream, chart links that open
// background tabs, timeframes and scopes, the panels filled from the program, and a stream held down until
// it is stale. Every test opens its own page on the default document. Each state leaves a screenshot under
// test-results/e2e.
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { snapshot } from "../e2e/browser";
import { desktopStateKey, remoteStateKey } from "../../src/shell/ui_state";
import { command, recordSockets, sentCommands, value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";

// Trades on every stream for longer than the file runs.
const script = { trades: 40_000, intervalMs: 25, seed: 5 };
const real = useRealPage("topbar", script);

let page: Page | undefined;
const pageErrors: string[] = [];

async function openPage(width = 1400, height = 860): Promise<Page> {
  await value(real.page, "kv_del", { key: remoteStateKey });
  const opened = (page = await real.browser.newPage({ viewport: { width, height } }));
  opened.on("pageerror", (error) => pageErrors.push(error.message));
  await opened.addInitScript(recordSockets);
  await opened.goto(real.run!.link);
  await waitForLink(opened, soon.timeout);
  await opened.locator("#topbar .tb-symbol").waitFor({ timeout: soon.timeout });
  await opened.locator("#chartcol canvas").first().waitFor({ timeout: soon.timeout });
  return opened;
}

afterEach(async () => {
  await page?.close();
  page = undefined;
  expect(pageErrors.splice(0)).toEqual([]);
  expect(real.pageErrors).toEqual([]);
});

const tabNames = (p: Page) => p.locator("#tabbar .tab .tab-name").allTextContents();
const activeSymbol = (p: Page) => p.locator("#topbar .tb-symbol b").textContent();
const pickerRows = (p: Page) => p.locator(".mp-list .mp-row b").allTextContents();
const pickerSymbols = async (p: Page) => (await pickerRows(p)).sort();
const watchRows = (p: Page) => p.locator(".watch-row:not(.watch-head) b").allTextContents();

async function openPicker(p: Page): Promise<void> {
  await p.locator("#topbar .tb-symbol").click();
  await expect.poll(() => pickerSymbols(p), soon).toEqual(["btc/usdt", "eth/usdt"]);
}

describe("the market picker against the real program", () => {
  it("shows a star the program refuses as an error and keeps it off", async () => {
    const p = await openPage();
    const settings = await value<Record<string, unknown>>(p, "get_settings");
    await value(p, "set_settings", { settings: { ...settings, max_symbols: 1 } });
    try {
      const refusal = await command(p, "add_symbol", { symbol: "ETHUSDT" });
      expect(refusal.ok).toBe(false);
      await openPicker(p);
      const star = p.locator(".mp-row", { hasText: "eth/usdt" }).locator(".mp-star");
      await star.click();
      await expect.poll(() => p.locator(".toast").allTextContents(), soon).toContain(String(refusal.error));
      expect(await star.getAttribute("title")).toBe("Add to watchlist");
      expect(await star.getAttribute("class")).toBe("mp-star");
      await snapshot(p, "real-picker-star-refused");
    } finally {
      await value(p, "set_settings", { settings });
    }
    expect(await value<string[]>(p, "watchlist")).toEqual(["BTCUSDT"]);
  });

  it("picks by keyboard, closes on Escape, and stars a symbol that then streams and lists", async () => {
    const p = await openPage();
    await openPicker(p);
    await snapshot(p, "real-picker-open");
    await p.keyboard.type("eth/usdt");
    await expect.poll(() => pickerRows(p)).toEqual(["eth/usdt"]);
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("Enter");
    expect(await p.locator(".mpicker").count()).toBe(0);
    await expect.poll(() => activeSymbol(p), soon).toBe("ETHUSDT");
    expect(await tabNames(p)).toEqual(["ETHUSDT"]);

    await openPicker(p);
    await p.keyboard.press("Escape");
    expect(await p.locator(".mpicker").count()).toBe(0);
    expect(await activeSymbol(p)).toBe("ETHUSDT");

    // the favourites start as what the program streamed, BTCUSDT; ETHUSDT is the tab's only
    await expect.poll(() => watchRows(p), soon).toEqual(["BTC/USDT", "ETH/USDT"]);
    expect(await p.locator(".watch-row", { hasText: "ETH/USDT" }).locator(".watch-x").count()).toBe(0);
    await openPicker(p);
    const star = p.locator(".mp-row", { hasText: "eth/usdt" }).locator(".mp-star");
    await star.click();
    await expect.poll(() => star.getAttribute("class"), soon).toBe("mp-star on");
    await snapshot(p, "real-picker-starred");
    await p.keyboard.press("Escape");
    expect(await value<string[]>(p, "watchlist")).toContain("ETHUSDT");
    await expect.poll(() => p.locator(".watch-row", { hasText: "ETH/USDT" }).locator(".watch-x").count()).toBe(1);
    await snapshot(p, "real-watchlist-starred");
  });

  it("opens a watchlist symbol in a background tab by middle click and by the context menu", async () => {
    const p = await openPage();
    await expect.poll(async () => (await watchRows(p)).length, soon).toBeGreaterThan(0);
    expect((await watchRows(p))[0]).toBe("BTC/USDT");
    await p.locator(".watch-row:not(.watch-head)").first().click({ button: "middle" });
    await expect.poll(() => tabNames(p)).toEqual(["BTCUSDT", "BTCUSDT"]);
    expect(await p.locator("#tabbar .tab").first().getAttribute("class")).toContain("active");
    await p.locator(".watch-row:not(.watch-head)").first().click({ button: "right" });
    await snapshot(p, "real-watchlist-context-menu");
    await p.locator(".menu.mroot .mitem", { hasText: "Open in new tab" }).click();
    await expect.poll(() => tabNames(p)).toEqual(["BTCUSDT", "BTCUSDT", "BTCUSDT"]);
    expect(await p.locator("#tabbar .tab").first().getAttribute("class")).toContain("active");
  });
});

describe("pruning the streamed symbols against the real program", () => {
  it("keeps a symbol only the desktop window's tab shows when the browser page prunes", async () => {
    await value(real.page, "add_symbol", { symbol: "ETHUSDT" });
    const p = await openPage();
    // written once the page holds its own document, which it would otherwise take from this one
    const desktop = { v: 1, tabs: [{ id: "tabdesk", name: "ETHUSDT", symbol: "ETHUSDT" }], active: "tabdesk", watch: { favs: [] } };
    await value(p, "kv_set", { key: desktopStateKey, value: JSON.stringify(desktop) });
    try {
      // the favourites start as what the program streams: removing ETHUSDT prunes
      await expect.poll(() => watchRows(p), soon).toContain("ETH/USDT");
      // the chart's alert lines read the list too, now and then
      const listedBefore = (await sentCommands(p, "alerts_list")).length;
      await p.locator(".watch-row", { hasText: "ETH/USDT" }).locator(".watch-x").click();
      // once the prune's four reads are answered, any removal has been sent
      const answered = async (cmd: string) => (await sentCommands(p, cmd)).every((call) => call.ok !== undefined);
      await expect.poll(async () => (await sentCommands(p, "alerts_list")).length, soon).toBeGreaterThan(listedBefore);
      await expect.poll(async () => (await answered("alerts_list")) && (await answered("kv_get")) && (await answered("watchlist")), soon).toBe(true);
      expect(await sentCommands(p, "remove_symbol")).toEqual([]);
      expect(await value<string[]>(p, "watchlist")).toContain("ETHUSDT");
      await snapshot(p, "real-prune-kept-desktop-tab");
    } finally {
      await value(p, "kv_del", { key: desktopStateKey });
    }
  });
});

describe("the top bar against the real program", () => {
  it("narrows the footprint's scope and turns a 45s footprint into candles", async () => {
    const p = await openPage();
    await p.locator("#topbar button[title='Chart type']").click();
    await p.locator(".menu.mroot .mitem", { hasText: "Footprint cluster" }).click();
    await expect.poll(() => p.locator("#topbar .tb-rows").count(), soon).toBe(1);
    await expect.poll(() => p.locator("#topbar .tb-note").textContent(), soon).toMatch(/^tick /);

    await p.locator("#topbar button[title^='Exchange']").click();
    await snapshot(p, "real-topbar-scope-popover");
    await p.locator(".scope-pop button", { hasText: "Perp only" }).click();
    expect(await p.locator("#topbar .tb-scope").textContent()).toBe("Perp only");
    await expect.poll(async () => (await sentCommands(p, "footprint")).some((call) => call.args.mask === 21845), soon).toBe(true);
    await expect.poll(async () => (await sentCommands(p, "set_view")).some((call) =>
      (call.args.view as { mask?: number } | undefined)?.mask === 21845), soon).toBe(true);
    // every box off but one, then that one too: all venues again. MEXC spot, which no stream serves, has no
    // box and is no scope on its own.
    await p.locator(".scope-pop button", { hasText: "Spot only" }).click();
    expect(await p.locator('.scope-pop input[data-bit="11"]').count()).toBe(0);
    for (const bit of [3, 5, 7, 9, 13, 15]) await p.locator(`.scope-pop input[data-bit="${bit}"]`).uncheck();
    expect(await p.locator("#topbar .tb-scope").textContent()).toBe("2/16 sources");
    // the popover is drawn again: a check of the box's state after the click would find it ticked
    await p.locator('.scope-pop input[data-bit="1"]').click();
    expect(await p.locator("#topbar .tb-scope").textContent()).toBe("All venues");
    await p.mouse.click(700, 500);

    await p.locator("#topbar .tb-tf").click();
    const field = p.locator(".tb-tf-field");
    await field.fill("90s");
    await field.press("Enter");
    await expect.poll(() => field.getAttribute("class")).toContain("bad");
    await expect.poll(() => p.locator(".toast").allTextContents()).toContain("Invalid timeframe — try 45s, 7, 90, 2h, 3d, 1w");
    await snapshot(p, "real-topbar-bad-timeframe");
    await field.fill("45s");
    await field.press("Enter");
    await expect.poll(() => p.locator("#topbar .tb-tf").textContent(), soon).toBe("45s");
    await expect.poll(() => p.locator(".toast", { hasText: "Sub-minute charts use plain candles" }).count()).toBe(1);
    expect(await p.locator("#topbar .tb-rows").count()).toBe(0);
    await p.locator("#chartcol canvas").first().waitFor({ timeout: soon.timeout });
    await snapshot(p, "real-topbar-45s-candles");
  });
});

describe("the side panels against the real program", () => {
  it("fill the tape, the DOM, market data and the signals list", async () => {
    const p = await openPage();
    await expect.poll(() => p.locator(".tape-rows .tape-row:not([hidden])").count(), soon).toBeGreaterThan(0);
    expect(await p.locator(".tape-count").textContent()).toMatch(/^60s {2}buy .+ {2}sell .+ {2}Δ /);
    // every print, however small
    await p.locator(".tape-min").fill("0");
    await expect.poll(() => p.locator(".tape-rows .tape-row:not([hidden])").count(), soon).toBeGreaterThan(5);
    await snapshot(p, "real-panels-tape");

    await p.locator("#actbar button[title='Show DOM (order book)']").click();
    await expect.poll(() => p.locator(".dom .lad-row.ask").count(), soon).toBeGreaterThanOrEqual(6);
    expect(await p.locator(".dom .lad-row.bid").count()).toBe(await p.locator(".dom .lad-row.ask").count());
    await expect.poll(() => p.locator(".dom-info").textContent(), soon).toMatch(/^Σ bid .+ · ask .+ · -?\d+% imb$/);
    expect(await p.locator(".lad-mid").textContent()).toMatch(/ {2}spread [\d.]+ \([\d.]+ bp\)$/);
    await snapshot(p, "real-panels-dom");

    await p.locator(".dtab", { hasText: "Market data" }).click();
    await expect.poll(() => p.locator(".stats .stats-row").count(), soon).toBeGreaterThan(0);
    expect(await p.locator(".stats .stats-score").textContent()).toMatch(/^\d+$/);
    expect(await p.locator(".stats-age").textContent()).toMatch(/^\d\d:\d\d:\d\d/);
    await snapshot(p, "real-panels-market-data");

    await p.locator("#actbar button[title='Show Footprint signals']").click();
    await expect.poll(() => p.locator(".sigp").textContent(), soon).toBe("Add “Footprint Signals” from Indicators to see detections here.");
    await snapshot(p, "real-panels-signals");
  });

  // A venue's stream turns stale after it has been down 45 s and its reconnects kept failing.
  const staleLimit = { timeout: 150_000, interval: 500 };
  it("shows the stale chip and the stale health cell while a venue refuses its streams", async () => {
    const p = await openPage();
    await expect.poll(() => p.locator(".watch-health .hcell.live").count(), soon).toBeGreaterThan(1);
    expect(await p.locator("#topbar .tb-stale").isVisible()).toBe(false);
    await real.fakes!.fault("refuse", "bybit");
    try {
      await expect.poll(() => p.locator("#topbar .tb-stale").isVisible(), staleLimit).toBe(true);
      await expect.poll(() => p.locator(".watch-health .hcell.stale").count(), soon).toBeGreaterThan(0);
      expect(await p.locator(".hrow", { hasText: "bybit" }).locator(".hcell.stale").count()).toBeGreaterThan(0);
      expect(await p.locator("#topbar .tb-stale").getAttribute("title")).toMatch(/^[23]: /m);
      expect(await p.locator(".watch-row .dot").first().getAttribute("class")).toBe("dot stale");
      await snapshot(p, "real-panels-stale");
    } finally {
      await real.fakes!.fault("accept", "bybit");
    }
  }, 200_000);

  it("keeps the bar usable in the phone layout at 400 px", async () => {
    const p = await openPage(400, 800);
    expect(await p.evaluate(() => document.body.classList.contains("mobile"))).toBe(true);
    expect(await p.locator("#topbar .tb-caption").isVisible()).toBe(false);
    await snapshot(p, "real-topbar-phone");
    await p.locator("#mnav button", { hasText: "More" }).click();
    await p.locator(".menu.mroot .mitem", { hasText: "Venues / markets…" }).click();
    await expect.poll(() => p.locator(".scope-pop").count()).toBe(1);
    await snapshot(p, "real-topbar-phone-scope");
    await p.mouse.click(200, 700);
    await p.locator("#topbar .tb-symbol").click();
    await expect.poll(() => pickerSymbols(p), soon).toEqual(["btc/usdt", "eth/usdt"]);
    await snapshot(p, "real-topbar-phone-picker");
  });
});
