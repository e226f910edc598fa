// The token-unlock cards against the real program and the fake exchanges, whose DefiLlama dataset holds
// Ethereum (ETH, on the fake Binance futures: two unlocks to come, the next in five days, and two past ones)
// and Arbitrum (ARB, on no fake market, one in three days), and whose Binance answers the unlock views'
// month of klines, funding and ratios. DefiLlama's icons are a test route: Ethereum's is served, the others
// fail. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { pushedEvents, sentCommands } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const real = useRealPage("unlocks", { trades: 4_000, intervalMs: 50, seed: 5 });
const page = () => real.page;
const visible = (selector: string) => page().locator(`#toolpage ${selector}`);
const card = (selector: string) => visible(`.ovb-unlocks ${selector}`);
const chip = (label: string) => card(".ow-chip").filter({ hasText: new RegExp(`^${label}$`) });
const rowCoins = () => card(".ul-row .ul-coin .ow-coin").allTextContents();
const iconSvg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><circle cx="24" cy="24" r="24" fill="#627eea"/></svg>';

async function routeIcons(): Promise<void> {
  await page().route("https://icons.llamao.fi/**", (route) =>
    new URL(route.request().url()).pathname === "/icons/protocols/ethereum"
      ? route.fulfill({ status: 200, contentType: "image/svg+xml", body: iconSvg })
      : route.abort("failed"),
  );
}

// The list is drawn again when the program's "unlocks" event lands: a row replaced mid-scroll is scrolled again.
async function firstRowInView(): Promise<void> {
  const scrolled = () => card(".ul-row").first().scrollIntoViewIfNeeded().then(() => true, () => false);
  await expect.poll(scrolled, soon).toBe(true);
}

async function openOverview(): Promise<void> {
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: "Overview" }).click();
  await visible(".ovb-page").waitFor({ timeout: soon.timeout });
}

describe("token unlocks against the real program", () => {
  it("fills the calendar from DefiLlama's data, filters it and searches it", async () => {
    await routeIcons();
    await openOverview();
    await expect.poll(rowCoins, soon).toEqual(["$ETH"]);
    await firstRowInView();
    expect(await card(".ow-live").textContent()).toBe("6h");
    expect(await card(".ul-row .ul-share").textContent()).toBe("2.00%");
    expect(await card(".ul-row .ul-chip").allTextContents()).toEqual(["Team", "Seed investors", "Ecosystem fund", "+2"]);
    await expect.poll(() => card(".ul-row .ul-icon img").count(), soon).toBe(1);

    await chip("Binance futures").click();
    await expect.poll(rowCoins, soon).toEqual(["$ARB", "$ETH"]);
    const arb = card(".ul-row").first();
    expect(await arb.getAttribute("title")).toBe("Not on Binance futures");
    expect(await arb.locator(".ul-icon").textContent()).toBe("A");
    expect(await arb.locator(".ul-icon img").count()).toBe(0);
    await snapshot(page(), "real-unlocks-card");

    await card(".ul-search").fill("$arb");
    await expect.poll(rowCoins, soon).toEqual(["$ARB"]);
    expect(await card(".ul-summary").textContent()).toMatch(/ · all upcoming unlocks of "\$arb", filters off$/);
    await card(".ul-search").press("Escape");
    await chip("Past").click();
    await chip("30d").click();
    await expect.poll(rowCoins, soon).toEqual(["$ETH"]);
    expect(await card(".ul-row .ul-when").textContent()).toBe("20d 0h ago");
    await chip("Upcoming").click();
    await chip("Big only").click();
    await expect.poll(rowCoins, soon).toEqual(["$ARB", "$ETH"]);
  });

  it("opens a coin's page in its own tab with both charts", async () => {
    const tabs = await page().locator("#tabbar .tab").count();
    await card(".ul-row").nth(1).locator(".ul-past").click();
    await expect.poll(() => page().locator("#tabbar .tab").count(), soon).toBe(tabs + 1);
    expect(await page().locator("#tabbar .tab.active .tab-name").textContent()).toBe("ETH unlocks");
    await expect.poll(() => visible(".ul-title").textContent(), soon).toMatch(/Ethereum \(ETH\) token unlocks$/);
    expect(await visible(".ul-lead").textContent()).toMatch(/^The next ETH unlock is on \d+ \w{3} \d{4}: 2\.40M ETH \(about \$\d/);
    // two past unlocks and the run into the next one
    await expect.poll(() => visible(".ul-chart polyline").count(), soon).toBe(3);
    await expect.poll(() => visible(".ul-market polyline").count(), soon).toBe(3);
    // Polled too: an "unlocks" event that lands now draws the coin's page again, its market chart after a
    // "Loading…" of its own.
    await expect.poll(() => visible(".ul-market .ul-mark").allTextContents(), soon).toEqual(["unlock", "next unlock"]);
    await expect.poll(() => visible(".ul-market rect[fill='#5ee39a']").count(), soon).toBeGreaterThan(10);
    await expect.poll(() => visible(".ul-legend-row b").allTextContents(), soon).toHaveLength(3);
    await snapshot(page(), "real-unlocks-coin");
    await visible(".ul-market-slot").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-unlocks-coin-charts");
  });

  it("adds an unlock in Your unlocks, which every unlock card takes up through the unlocks event", async () => {
    const events = (await pushedEvents(page(), "unlocks")).length;
    await page().locator("#tabbar .tab", { hasText: "Overview" }).last().click();
    await card(".ow-btn").filter({ hasText: "Unlock" }).click();
    const dialog = page().locator(".modal");
    const field = (placeholder: string) => dialog.locator(`input[placeholder="${placeholder}"]`);
    await expect.poll(() => dialog.locator(".ul-entries").textContent(), soon).toBe("None yet.");
    const tomorrow = new Date(Date.now() + 86_400_000).toISOString().slice(0, 10);
    await field("Ticker, e.g. ALLO").fill("AL-LO");
    await dialog.locator('input[type="date"]').fill(tomorrow);
    await field("Tokens, e.g. 169.86M").fill("169.86M");
    await field("Circulating supply (optional), e.g. 255M").fill("255M");
    await field("Recipient, e.g. Private Investors").fill("Private Investors");
    await field("% of unlock").fill("40");
    await dialog.locator("button", { hasText: "Add unlock" }).click();
    await expect.poll(() => dialog.locator(".on-msg").textContent(), soon).toBe("unlock 1: the ticker should be letters and digits, like ALLO");
    expect(await field("Ticker, e.g. ALLO").inputValue()).toBe("AL-LO");
    await field("Ticker, e.g. ALLO").fill("ALLO");
    await dialog.locator("button", { hasText: "Add unlock" }).click();
    await expect.poll(() => dialog.locator(".on-msg").textContent(), soon).toBe("Added $ALLO");
    expect(await dialog.locator(".ul-entry b").allTextContents()).toEqual(["$ALLO"]);
    await snapshot(page(), "real-unlocks-dialog");
    await dialog.locator(".modal-foot button", { hasText: "Close" }).click();

    await expect.poll(async () => (await pushedEvents(page(), "unlocks")).length, soon).toBeGreaterThan(events);
    await expect.poll(rowCoins, soon).toContain("$ALLO");
    const allo = card(".ul-row").filter({ hasText: "$ALLO" });
    expect(await allo.locator(".ul-badge").textContent()).toBe("yours");
    expect(await allo.locator(".ul-share").textContent()).toBe("66.61%");
  });

  it("finds the user's coin in the coin search and reloads its page in place when it is edited", async () => {
    await page().locator("#tabbar .tab", { hasText: "ETH unlocks" }).click();
    const search = visible(".ul-find input");
    await search.fill("allo");
    await expect.poll(() => visible(".ul-option b").allTextContents(), soon).toEqual(["ALLO"]);
    await search.press("Enter");
    await expect.poll(() => visible(".ul-lead").textContent(), soon).toMatch(/^The next ALLO unlock is on .*: 169\.86M ALLO/);
    expect(await visible(".ul-buttons button").allTextContents()).toEqual(["Edit your unlocks"]);
    expect(await visible(".ul-section .ow-empty").allTextContents()).toEqual([
      "ALLO has no Binance futures contract, so there is no price history here.",
      "ALLO has no Binance futures contract, so there is no funding or long/short data.",
    ]);
    await page().setViewportSize({ width: 1600, height: 560 });
    const body = visible(".ul-body");
    await expect.poll(() => body.evaluate((el) => el.scrollHeight - el.clientHeight), soon).toBeGreaterThan(150);
    const loads = (await sentCommands(page(), "feeds_unlock_coin")).length;

    await visible(".ul-buttons button").filter({ hasText: "Edit your unlocks" }).click();
    // scrolled only now: the click brings its button into view first
    await body.evaluate((el) => (el.scrollTop = 150));
    const dialog = page().locator(".modal");
    await dialog.locator(".ul-entry button", { hasText: "Edit" }).click();
    expect(await dialog.locator('input[placeholder="% of unlock"]').evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value))).toEqual(["40", "60"]);
    await dialog.locator('input[placeholder="Tokens, e.g. 169.86M"]').fill("200M");
    await dialog.locator("button", { hasText: "Save changes" }).click();
    await expect.poll(() => dialog.locator(".on-msg").textContent(), soon).toBe("Saved");
    await dialog.locator(".modal-foot button", { hasText: "Close" }).click();

    await expect.poll(() => visible(".ul-lead").textContent(), soon).toMatch(/: 200\.00M ALLO/);
    expect((await sentCommands(page(), "feeds_unlock_coin")).length).toBeGreaterThan(loads);
    expect(Math.abs((await body.evaluate((el) => el.scrollTop)) - 150)).toBeLessThanOrEqual(1);
    await page().setViewportSize({ width: 1600, height: 900 });
    await page().locator("#tabbar .tab", { hasText: "Overview" }).last().click();
    await expect.poll(() => card(".ul-row").filter({ hasText: "$ALLO" }).locator(".ul-usd + div").textContent(), soon).toBe("200.00M tokens");
  });

  it("lays the card, the dialog and the coin page out on a phone", async () => {
    const phone = async () => {
      await page().setViewportSize({ width: 400, height: 800 });
      await expect.poll(() => page().evaluate(() => document.body.classList.contains("mobile")), soon).toBe(true);
    };
    await phone();
    await firstRowInView();
    await snapshot(page(), "real-unlocks-card-phone");
    await card(".ow-btn").filter({ hasText: "Unlock" }).click();
    await expect.poll(() => page().locator(".modal .ul-entry").count(), soon).toBe(1);
    const [form, field] = await Promise.all([page().locator(".modal .ul-form").boundingBox(), page().locator(".modal .ul-form input").first().boundingBox()]);
    expect(field!.width).toBeGreaterThan(form!.width - 4);
    await snapshot(page(), "real-unlocks-dialog-phone");
    await page().locator(".modal .modal-foot button", { hasText: "Close" }).click();

    await page().setViewportSize({ width: 1600, height: 900 });
    await page().locator("#tabbar .tab", { hasText: "ETH unlocks" }).click();
    await visible(".ul-find input").fill("eth");
    await visible(".ul-find input").press("Enter");
    await expect.poll(() => visible(".ul-market polyline").count(), soon).toBe(3);
    await phone();
    await expect.poll(async () => Number(await visible("svg.ul-market").getAttribute("width")), soon).toBeLessThanOrEqual(400);
    await snapshot(page(), "real-unlocks-coin-phone");
    await visible(".ul-market-slot").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-unlocks-coin-charts-phone");
    await page().setViewportSize({ width: 1600, height: 900 });
    expect(real.pageErrors).toEqual([]);
  });
});
