// What the top bar and the side panels show beside the chart, against the real program and the fake
// exchanges (BTCUSDT and ETHUSDT on every venue): a symbol no venue lists leaves nothing of the old one, the
// watchlist's active row reads the chart's live price, a filter that hides every print says so, Escape
// closes the dialogs and popovers, and a wider scope brings its bubbles at once. Each test opens its own
// page on the default document; each state leaves a screenshot under test-results/e2e.
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { snapshot } from "../e2e/browser";
import { remoteStateKey } from "../../src/shell/ui_state";
import { pushedEvents, recordSockets, sentCommands, value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const script = { trades: 40_000, intervalMs: 25, seed: 7 };
const real = useRealPage("panels_follow", script);

let page: Page | undefined;
const pageErrors: string[] = [];

// The file's first page holds the same remote document as the page a test opens, and saves it on a timer
// whenever its own chart moves on, which would put its timeframe back over the one a test stored. Its timers are
// stopped once, after any save already due has gone, so the test's page is the only one that writes.
let firstPageQuiet = false;
async function quietFirstPage(): Promise<void> {
  if (firstPageQuiet) return;
  firstPageQuiet = true;
  await real.page.evaluate(() => new Promise<void>((done) => {
    const later = window.setTimeout.bind(window);
    window.setTimeout = (() => 0) as unknown as typeof window.setTimeout;
    later(done, 1000);
  }));
}

async function openPage(): Promise<Page> {
  await quietFirstPage();
  await value(real.page, "kv_del", { key: remoteStateKey });
  const opened = (page = await real.browser.newPage({ viewport: { width: 1400, height: 860 } }));
  opened.on("pageerror", (error) => pageErrors.push(error.message));
  await opened.addInitScript(recordSockets);
  await opened.goto(real.run!.link);
  await waitForLink(opened, soon.timeout);
  await opened.locator("#chartcol canvas").first().waitFor({ timeout: soon.timeout });
  return opened;
}

afterEach(async () => {
  await page?.close();
  page = undefined;
  expect(pageErrors.splice(0)).toEqual([]);
  expect(real.pageErrors).toEqual([]);
});

const topPrice = (p: Page) => p.locator("#topbar .tb-price").textContent();
const tapeRows = (p: Page) => p.locator(".tape-rows .tape-row:not([hidden])");

async function pick(p: Page, typed: string): Promise<void> {
  await p.locator("#topbar .tb-symbol").click();
  await p.locator(".mpicker input").first().waitFor({ timeout: soon.timeout });
  await p.keyboard.type(typed);
  await p.keyboard.press("Enter");
}

describe("the panels follow the tab's symbol", () => {
  it("a symbol no venue lists leaves no price and no print of the one before", async () => {
    const p = await openPage();
    await pick(p, "eth/usdt");
    await expect.poll(() => topPrice(p), soon).toMatch(/^\d{4}\.\d\d$/);
    await p.locator(".tape-min").fill("0");
    await expect.poll(() => tapeRows(p).count(), soon).toBeGreaterThan(0);
    await pick(p, "SOLUSDT");
    await expect.poll(() => p.locator("#chartcol .chart-msg").textContent(), soon).toMatch(/^Cannot load SOLUSDT: /);
    expect(await p.locator("#chartcol .chart-msg").textContent()).not.toContain("Error:");
    expect(await topPrice(p)).toBe("");
    // the tape has asked for the new symbol's prints, and the old symbol's flow goes on arriving
    await expect.poll(async () => (await sentCommands(p, "tape_snapshot")).some((call) => call.args.symbol === "SOLUSDT" && call.ok !== undefined), soon).toBe(true);
    const ethFlows = async () => (await pushedEvents(p, "flow")).filter((event) => (event.payload as { symbol?: string }).symbol === "ETHUSDT").length;
    const before = await ethFlows();
    await expect.poll(ethFlows, soon).toBeGreaterThan(before + 3);
    expect(await tapeRows(p).count()).toBe(0);
    await snapshot(p, "real-panels-unlisted-symbol");
  });

  it("the watchlist's active row reads the top bar's live price", async () => {
    const p = await openPage();
    await pick(p, "eth/usdt");
    await expect.poll(() => topPrice(p), soon).toMatch(/^\d{4}\.\d\d$/);
    const prices = () => p.evaluate(() => ({
      top: document.querySelector("#topbar .tb-price")?.textContent ?? "",
      row: document.querySelector(".watch-row.on .mono")?.textContent ?? "",
    }));
    let last = "";
    for (let trade = 0; trade < 5; trade++) {
      await expect.poll(async () => (await prices()).top, soon).not.toBe(last);
      const shown = await prices();
      expect(shown.row).toBe(shown.top);
      last = shown.top;
    }
    await snapshot(p, "real-panels-watchlist-live-price");
  });

  it("a filter that hides every print says so, and no filter shows the rows", async () => {
    const p = await openPage();
    await pick(p, "eth/usdt");
    await expect.poll(() => topPrice(p), soon).toMatch(/^\d{4}\.\d\d$/);
    // the fakes' ETH prints stay far under $20,000
    await p.locator(".tape-min").fill("20000");
    await expect.poll(() => p.locator(".tape-hidden:not([hidden])").textContent(), soon).toBe("all prints below $20,000 hidden");
    expect(await tapeRows(p).count()).toBe(0);
    await snapshot(p, "real-panels-tape-all-hidden");
    await p.locator(".tape-min").fill("0");
    await expect.poll(() => tapeRows(p).count(), soon).toBeGreaterThan(0);
    expect(await p.locator(".tape-hidden").isVisible()).toBe(false);
  });
});

describe("the top bar's boxes", () => {
  it("Escape closes the new-alert editor, the alerts dialog under it and the venue popover", async () => {
    const p = await openPage();
    const titles = () => p.locator(".modal-head span:first-child").allTextContents();
    await p.locator("#topbar button[title='Create an alert']").click();
    await expect.poll(titles, soon).toEqual(["Alerts", "New alert"]);
    await snapshot(p, "real-new-alert-open");
    await p.keyboard.press("Escape");
    expect(await titles()).toEqual(["Alerts"]);
    await p.keyboard.press("Escape");
    expect(await titles()).toEqual([]);

    await p.locator("#topbar button[title^='Exchange']").click();
    await expect.poll(() => p.locator(".scope-pop").count()).toBe(1);
    await p.keyboard.press("Escape");
    expect(await p.locator(".scope-pop").count()).toBe(0);
  });

  it("a scope widened to every venue asks for the bubbles of the venues it adds", async () => {
    const p = await openPage();
    // bubbles of every print: the fakes' spot prints are a few thousand dollars at most
    await storeTab(p, { tfMin: 1, bubbles: true, bubbleMin: 500, mask: 21845 });
    await expect.poll(async () => (await sentCommands(p, "big_trades")).some((call) => call.args.mask === 21845 && call.ok === true), soon).toBe(true);
    await p.locator("#topbar button[title^='Exchange']").click();
    await p.locator(".scope-pop button", { hasText: /^All$/ }).click();
    expect(await p.locator("#topbar .tb-scope").textContent()).toBe("All venues");
    await expect.poll(async () => (await sentCommands(p, "big_trades")).filter((call) => call.args.mask === 65535 && call.ok === true).length, soon).toBe(1);
    // what that request gets: prints of the spot markets the scope added
    const asked = (await sentCommands(p, "big_trades")).find((call) => call.args.mask === 65535)!;
    const rows = await value<number[][]>(p, "big_trades", asked.args);
    expect(rows.some((row) => row[4] % 2 === 1)).toBe(true);
    await p.keyboard.press("Escape");
    await snapshot(p, "real-scope-all-venues-bubbles");
  });
});
