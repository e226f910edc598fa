// The Overview page against the real program and the fake exchanges (BTCUSDT and ETHUSDT, whose board
// rows rise 1.25 % on 250 M USD a day with funding of 0.01 % every 8 h): the board cards fill and keep
// updating across two Overview tabs, a funding move the lowered thresholds let through tops the live feed,
// the flush detector warms up, the news fakes' items and statuses show, a card opens full screen in its own
// docked tab, and the phone layout stacks the cards. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { sentCommands, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const script = { trades: 40_000, intervalMs: 25, seed: 11 };
const real = useRealPage("overview", script);

const defaults = ["Onchain alerts", "News", "Live feed", "Top gainers · 24h", "Top losers · 24h", "Funding extremes", "Token unlocks"];
const page = () => real.page;
const visible = (selector: string) => page().locator(`#toolpage ${selector}`);
const boardPolls = async () => (await sentCommands(page(), "feeds_board")).length;

async function newOverviewTab(): Promise<void> {
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: "Overview" }).click();
  await visible(".ovb-page").waitFor({ timeout: soon.timeout });
}

describe("overview against the real program", () => {
  it("fills the board cards and keeps them live across two Overview tabs", async () => {
    await newOverviewTab();
    expect(await visible(".ovb-title").allTextContents()).toEqual(defaults);
    await expect.poll(() => visible(".ovb-gainers .ow-row .ow-coin").allTextContents(), soon).toEqual(["$BTC", "$ETH"]);
    // The funding rates come from their own request, so they may land a poll after the prices.
    await expect.poll(() => visible(".ovb-funding .ow-val").allTextContents(), soon).toEqual(["+0.0100% /8h", "+0.0100% /8h"]);
    expect(await visible(".ovb-gainers .ow-live").textContent()).toBe("live");
    expect(await visible(".ovb-moving .ovb-chip").allTextContents()).toEqual(["$BTC+1.3%", "$ETH+1.3%"]);
    await snapshot(page(), "real-overview-grid");

    const polls = await boardPolls();
    await expect.poll(boardPolls, soon).toBeGreaterThan(polls + 1);
    const sent = await sentCommands(page(), "feeds_board");
    const gaps = sent.slice(1).map((call, index) => call.sentAt - sent[index]!.sentAt);
    expect(Math.min(...gaps)).toBeGreaterThan(1_500);

    await newOverviewTab();
    // Both fake coins are up on the day: no loser, and the card says so.
    await expect.poll(() => visible(".ovb-losers .ow-empty").textContent(), soon).toBe("Nothing matches the filters");
    expect(await visible(".ovb-losers .ow-row").count()).toBe(0);
    const first = page().locator("#tabbar .tab").nth(1);
    await first.click();
    await expect.poll(() => visible(".ovb-gainers .ow-row").count(), soon).toBe(2);
    const afterSwitch = await boardPolls();
    await expect.poll(boardPolls, soon).toBeGreaterThan(afterSwitch + 1);
    await page().locator("#tabbar .tab").nth(2).click();
    const onSecond = await boardPolls();
    await expect.poll(boardPolls, soon).toBeGreaterThan(onSecond + 1);
    await page().locator("#tabbar .tab").nth(1).click();
  });

  it("puts a funding move let through by lowered thresholds on top of the live feed", async () => {
    const rules = await value<Record<string, unknown>>(page(), "feeds_rules_get");
    page().once("dialog", (dialog) => void dialog.accept());
    await visible(".ovb-live .ow-gear").click();
    const field = (label: string) => page().locator(".modal .form-row", { hasText: label }).locator("input");
    await expect.poll(() => field("Funding at or beyond").inputValue(), soon).toBe(String(rules.funding_pct));
    await field("Funding at or beyond").fill("0.005");
    await field("Funding at or beyond").dispatchEvent("change");
    await field("Ignore coins under").fill("0");
    await field("Ignore coins under").dispatchEvent("change");
    await snapshot(page(), "real-overview-thresholds");
    await page().locator(".modal button", { hasText: "Save" }).click();
    await expect.poll(() => value<Record<string, unknown>>(page(), "feeds_rules_get"), soon).toMatchObject({ funding_pct: 0.005, min_vol24_usd: 0 });
    await expect.poll(() => visible(".ovb-live .ow-ev .ow-desc").first().textContent(), soon).toBe("funding +0.010% /8h");
    await snapshot(page(), "real-overview-live");
  });

  it("shows the flush detector warming up, an item of every news source and the sources' status", async () => {
    await visible(".ovb-add").click();
    await page().locator(".menu .mitem", { hasText: "Flush bounce" }).click();
    // The detector needs an hour of the market's prices, which a test never gives it.
    await expect.poll(() => visible(".ovb-flush .ow-live").textContent(), soon).toMatch(/^warming up \d+\/\d+$/);
    await visible(".ovb-flush").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-overview-flush");

    const newsSources = async () => (await visible(".ovb-news .on-item .on-src").allTextContents()).sort();
    await expect.poll(newsSources, soon).toEqual(["BWEnews", "Binance Announcements", "Tree · Wire"]);
    expect((await visible(".ovb-news .on-item .on-title").allTextContents()).sort()).toEqual([
      "BWEnews wire: BTC spot ETF inflows",
      "Telegram post: BTC futures funding update",
      "Tree wire: BTC treasury buys 1000 BTC",
    ]);
    await visible(".ovb-news").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-overview-news");

    await visible(".ovb-news .ow-gear").click();
    await page().locator(".popover button", { hasText: "News sources…" }).click();
    const statuses = page().locator(".modal .on-status");
    await expect.poll(() => statuses.count(), soon).toBeGreaterThanOrEqual(2);
    for (const text of await statuses.allTextContents()) expect(text).toMatch(/^● /);
    await snapshot(page(), "real-overview-news-sources");
    await page().locator(".modal button", { hasText: "Cancel" }).click();
  });

  it("opens a card full screen in its own docked tab and stacks the cards on a phone", async () => {
    const tabs = await page().locator("#tabbar .tab").count();
    await visible(".ovb-gainers .ovb-more").click();
    await expect.poll(() => page().locator("#tabbar .tab").count(), soon).toBe(tabs + 1);
    expect(await page().locator("#tabbar .tab.active .tab-name").textContent()).toBe("Top gainers · 24h");
    await expect.poll(() => visible(".ov-page .ow-row").count(), soon).toBe(2);
    const [full, card] = await Promise.all([visible(".ov-page").boundingBox(), visible(".ov-page .ow-card").boundingBox()]);
    expect(card!.width).toBeGreaterThan(full!.width - 20);
    await snapshot(page(), "real-overview-full");
    await page().locator("#tabbar .tab").nth(1).click();
    await visible(".ovb-gainers .ovb-more").click();
    expect(await page().locator("#tabbar .tab").count()).toBe(tabs + 1);
    expect(await page().locator("#tabbar .tab.active .tab-name").textContent()).toBe("Top gainers · 24h");

    await page().locator("#tabbar .tab").nth(1).click();
    await page().setViewportSize({ width: 400, height: 800 });
    await expect.poll(() => page().evaluate(() => document.body.classList.contains("mobile")), soon).toBe(true);
    const boxes = await visible(".ovb-card").evaluateAll((cards) => cards.slice(0, 3).map((card) => card.getBoundingClientRect().toJSON() as DOMRect));
    expect(new Set(boxes.map((box) => box.x)).size).toBe(1);
    expect(boxes[1]!.y).toBeGreaterThan(boxes[0]!.y + boxes[0]!.height - 1);
    expect(boxes[0]!.width).toBeLessThanOrEqual(400);
    await snapshot(page(), "real-overview-phone");
    await page().setViewportSize({ width: 1600, height: 900 });
    expect(real.pageErrors).toEqual([]);
  });
});
