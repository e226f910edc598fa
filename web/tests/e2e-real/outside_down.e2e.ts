// The program with its outside sources down, against the real program: the fake venues answer, but the news
// and CoinGecko hosts do not resolve and the DefiLlama, chain and project hosts refuse. The Overview cards name
// what failed and why once each source has tried, never "connecting" or "Loading…"; an unlisted coin is not
// found and gets no score; Market data and the analysis name CoinGecko's cause; the docs finder says its
// failure alone; the scan's empty card says what its filter left out; and a board with one coin up and one
// down puts each in its own list. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { soon, useRealPage, type Routes } from "./real_page";

const venueHosts = /(^|\.)(binance|bybit|okx|bitget|gateio|mexc|huobi|hbdm|kucoin)\.(com|ws|pro)$/;
const unresolvedHosts = /(^|\.)(coingecko\.com|treeofalpha\.com|bwe-ws\.com|t\.me)$/;
// A name that never resolves, and a port nothing listens on.
const unresolved = "unresolved.invalid:443";
const refused = "127.0.0.1:1";

function takeDown(routes: Routes): void {
  for (const from of Object.keys(routes)) {
    const host = from.slice(0, from.lastIndexOf(":"));
    if (!venueHosts.test(host)) routes[from] = unresolvedHosts.test(host) ? unresolved : refused;
  }
}

const real = useRealPage("outside_down", { trades: 4000, intervalMs: 50, seed: 5 }, [], { reroute: takeDown });
const page = () => real.page;
const visible = (selector: string) => page().locator(`#toolpage ${selector}`);
// The sources' first rounds: every news source and chain tries at once, but a failed transport read is
// retried with growing delays before it counts, and the on-chain token map waits for the market's seed.
const round = { timeout: 90_000, interval: 500 };
const coinGeckoCause = "CoinGecko unreachable (Could not resolve host: unresolved.invalid)";
const loading = /connecting|Loading|Watching/;
const card = (type: string) => visible(`.ovb-${type}`);

async function openTool(name: string): Promise<void> {
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: name }).click();
}

describe("the program with its outside sources down", () => {
  it("says on the Overview news and unlock cards what failed and why once each source has tried", async () => {
    await openTool("Overview");
    await expect.poll(() => card("news").textContent(), round).toMatch(/No news source reachable \((\d+) of \1 failed: .+\)/);
    await expect.poll(() => card("unlocks").textContent(), round).toMatch(/DefiLlama did not answer \(.+\), retrying/);
    for (const type of ["news", "unlocks"]) expect(await card(type).textContent()).not.toMatch(loading);
    await snapshot(page(), "real-outside-down-overview");
    await card("unlocks").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-outside-down-unlocks");
  });

  it("puts a coin that is up only among the gainers and one that is down only among the losers", async () => {
    await real.fakes!.mode("market_stream", "split");
    await expect.poll(() => visible(".ovb-losers .ow-row .ow-coin").allTextContents(), soon).toEqual(["$ETH"]);
    expect(await visible(".ovb-gainers .ow-row .ow-coin").allTextContents()).toEqual(["$BTC"]);
    expect(await visible(".ovb-losers .ow-val").allTextContents()).toEqual(["-1.25%"]);
    expect(await visible(".ovb-gainers .ow-val").allTextContents()).toEqual(["+1.25%"]);
    await visible(".ovb-gainers").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-outside-down-board");
  });

  it("runs the docs finder to one message: CoinGecko's failure", async () => {
    await visible(".ovb-unlocks button.ow-btn").filter({ hasText: "Docs" }).click();
    const dialog = page().locator(".modal");
    await dialog.getByRole("button", { name: "1. Find docs" }).click();
    await expect.poll(() => dialog.locator(".ud-msg").textContent(), round).toMatch(/CoinGecko/);
    const said = (await dialog.locator(".ud-msg").textContent())!;
    const text = (await dialog.textContent())!;
    expect(text.split(said).length - 1).toBe(1);
    expect(text).not.toContain("Finding docs");
    expect(text).not.toContain("Click 1. Find docs to start");
    await snapshot(page(), "real-outside-down-docs");
    await dialog.getByText("Close", { exact: true }).click();
  });

  it("names CoinGecko's cause in Market data", async () => {
    await page().locator("#tabbar .tab").first().click();
    await page().locator(".dtab", { hasText: "Market data" }).click();
    await expect.poll(() => page().locator(".stats .stats-warn").textContent(), round).toBe(
      `CoinGecko baseline unavailable (${coinGeckoCause}) — APPROX rows show n/a and will retry (cached daily once fetched).`,
    );
    await page().locator(".stats .stats-warn").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-outside-down-market-data");
  });

  it("finds no venue for an unlisted coin, and names CoinGecko's cause for a listed one", async () => {
    await openTool("Analysis");
    await visible(".tp-analysis input").fill("SOL, BTC");
    await visible(".tp-analysis").getByRole("button", { name: "Analyze" }).click();
    await expect.poll(() => visible(".tp-analysis .tp-cards > *").count(), round).toBe(2);
    await expect.poll(() => visible(".tp-analysis .tp-progress").isHidden(), round).toBe(true);
    expect(await visible(".tp-analysis .tp-error").allTextContents()).toEqual(["SOL: not found on any venue"]);
    expect(await visible(".tp-coin .tp-coin-ticker").allTextContents()).toEqual(["BTC"]);
    expect(await visible(".tp-coin").textContent()).toContain(coinGeckoCause);
    await snapshot(page(), "real-outside-down-analysis");
  });

  it("says how many symbols the scan looked at and how many its volume filter left out", async () => {
    await openTool("Scanner");
    await visible(".tp-scanner").getByRole("button", { name: "Scan market" }).click();
    // The fakes' two coins trade 1 M USD a day on the REST tickers, under the default 5 M floor.
    await expect.poll(() => visible(".tp-scanner .tp-out").first().textContent(), round).toBe(
      "No symbols currently meet the selected criteria. 2 scanned, 2 below the volume filter",
    );
    await snapshot(page(), "real-outside-down-scan");
  });

  // The token map's first round asks CoinGecko's coin list four times, 30, 60 and 90 s apart, before it
  // fails; the card has been open since the first test.
  it("says on the Overview that the chains have no tokens to watch, and why", { timeout: 300_000 }, async () => {
    await page().locator("#tabbar .tab").nth(1).click();
    await expect.poll(() => card("onchain").locator(".ow-empty").textContent(), { timeout: 280_000, interval: 1000 }).toBe(
      "No tokens to watch (CoinGecko coin list unavailable (Could not resolve host: unresolved.invalid), retrying)",
    );
    expect(await card("onchain").textContent()).not.toMatch(loading);
    expect(await card("onchain").locator(".ow-live").textContent()).toBe("unreachable");
    await card("onchain").scrollIntoViewIfNeeded();
    await snapshot(page(), "real-outside-down-onchain");
    expect(real.pageErrors).toEqual([]);
  });
});
