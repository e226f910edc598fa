// The scanner and analysis pages against scripted tool jobs: a scan's progress from the symbol list to the
// final table, a flagged group handed to the analysis tab and its cards; and a scan of 10,000 rows whose
// texts carry markup. Each state leaves a screenshot under test-results/e2e.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { defaultState, remoteStateKey } from "../../src/shell/ui_state";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";
import { ScriptedJobs } from "./tool_jobs";

let browser: Browser;
let backend: FakeBackend;
const jobs = new ScriptedJobs(() => backend);

const badge = (type: string, text: string, cls: string) => ({ type, badge: text, cls });
const row = (symbol: string, matched: unknown[], extra: Record<string, unknown> = {}) => ({
  symbol, matched, funding_rate: 0.00081, global_ratio: 2.84, top_ratio: 0.92, volume_median_ratio: 3.4, price: 0.4821, change_pct_24h: 12.4, volume_usd: 4.2e7, ...extra,
});
const flagged = [
  row("AAAUSDT", [badge("funding", "HIGH FUNDING", "down"), badge("divergence", "SHORT SQUEEZE", "up")]),
  row("BBBUSDT", [badge("funding", "LOW FUNDING", "up")], { funding_rate: -0.0004, change_pct_24h: -5.1, price: 31.5 }),
  row("CCCUSDT", [badge("volume_median", "VOLUME SPIKE", "warn"), badge("divergence", "LONG SQUEEZE", "down")], { volume_median_ratio: 8.2 }),
];
const metrics = (price: number, extra: Record<string, unknown> = {}) => ({
  price, price_change_pct_24h: 4.2, market_cap: 3.1e8, fdv: 9.3e8, fdv_mcap_ratio: 3, circulating_pct_of_max: 33.3, open_interest_usd: 5.5e7,
  oi_market_cap_ratio: 17.7, oi_change_pct_24h: 21.5, futures_spot_volume_ratio: 6.1, weekly_volume_median_usd: 2.1e7, volume_24h_median_ratio: 3.4,
  volume_spike_flag: true, funding_rate_8h: 0.081, annualized_funding_cost_pct: 88.7, funding_avg_7d_pct: 0.02, basis_pct: 0.12, global_long_short_ratio: 2.84,
  ratio_extreme: "high", top_trader_position_ratio: 0.92, top_trader_account_ratio: 1.1, taker_buy_sell_ratio: 1.3, divergence_flag: true, rsi_14: 71.2,
  realized_vol_24h_pct: 6.4, ath: 2.4, ath_change_pct: -79.9, futures_volume_usd: 4.2e7, composite_score: 78, composite_label: "crowded longs", warnings: [], ...extra,
});

beforeAll(async () => {
  browser = await launchChromium();
  backend = await FakeBackend.start(distDir, jobs.commands());
});
afterAll(async () => {
  await browser?.close();
  await backend?.close();
});

// The state the next page opens with. A save of the last test's page may still be on its way, and would
// overwrite it: it is set once that page's link has closed.
async function seedState(doc: ReturnType<typeof defaultState>): Promise<void> {
  await backend.pagesClosed();
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
}

async function openScanner(): Promise<{ page: Page; errors: string[] }> {
  const doc = defaultState();
  Object.assign(doc.tabs[0]!, { kind: "scanner", name: "Scanner", tool: { modes: ["funding", "divergence"], minVol: 1_000_000 } });
  await seedState(doc);
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(backend.link());
  await page.locator(".tp-scanner").waitFor();
  return { page, errors };
}

const progressText = (page: Page) => page.locator(".tp-scanner .tp-progress-text").textContent();

describe("scanner and analysis", () => {
  it("scans from the symbol list to the final table and sends a flagged group to the analysis tab", async () => {
    const { page, errors } = await openScanner();
    expect(await page.locator(".tp-modes .tp-chip.on").allTextContents()).toEqual(["Funding", "Divergence"]);
    await page.getByRole("button", { name: "Scan market" }).click();
    await expect.poll(() => backend.callsOf("tool_job_get").length).toBeGreaterThan(0);
    expect(backend.callsOf("tool_scan_start")[0]!.args).toEqual({ modes: ["funding", "divergence"], minVolume: 1_000_000 });
    const scan = jobs.lastId;
    jobs.set(scan, { state: "running", progress: { done: 0, total: 0 } });
    await expect.poll(() => progressText(page)).toBe("Loading symbol list…");
    jobs.set(scan, { state: "running", progress: { done: 212, total: 530 }, params: { traits: ["funding", "divergence"] }, results: flagged.slice(0, 2) });
    await expect.poll(() => progressText(page)).toBe("Scanning 212/530 symbols… 2 flagged");
    await snapshot(page, "tools-scan-running");
    expect(await page.locator(".tp-group").textContent()).toBe("");
    jobs.set(scan, { state: "done", progress: { done: 530, total: 530 }, params: { traits: ["funding", "divergence", "volume_median"] }, results: { scan: flagged } });
    await expect.poll(() => page.locator(".tp-scanner tbody tr").count()).toBe(3);
    expect(await page.locator(".tp-scanner .tp-progress").isHidden()).toBe(true);
    expect(await page.getByRole("button", { name: "Cancel" }).isHidden()).toBe(true);
    expect(await page.locator(".tp-scanner .tp-note").textContent()).toBe("3 symbol(s) flagged · scanning for: Funding, Divergence, Volume median");
    expect(await page.locator(".tp-scanner tbody tr").first().locator("td").allTextContents()).toEqual([
      "AAA", "HIGH FUNDINGSHORT SQUEEZE", "+0.0810%", "2.84x", "0.92x", "3.40x", "$0.4821", "+12.40%", "$42.00M", "",
    ]);
    const group = page.locator(".tp-group");
    await group.getByRole("button", { name: "Volume median" }).click();
    await group.getByRole("button", { name: "Funding" }).click();
    await group.getByRole("button", { name: "Analyze selected group" }).click();
    expect(await page.locator(".tp-scanner .tp-note").last().textContent()).toBe("No flagged coins match all the selected traits together.");
    await snapshot(page, "tools-scan-done");
    await group.getByRole("button", { name: "Funding" }).click();
    await group.getByRole("button", { name: "Divergence" }).click();
    await group.getByRole("button", { name: "Analyze selected group" }).click();

    await page.locator(".tp-analysis").waitFor();
    await expect.poll(() => backend.callsOf("tool_analysis_start").length).toBe(1);
    expect(backend.callsOf("tool_analysis_start")[0]!.args).toEqual({ tickers: ["CCC"] });
    expect(await page.locator(".tp-analysis input").inputValue()).toBe("CCC");
    expect(await page.locator(".tab.active").textContent()).toContain("Analysis");
    const analysis = jobs.lastId;
    jobs.set(analysis, { state: "running", progress: { done: 0, total: 1, current: "ccc" } });
    await expect.poll(() => page.locator(".tp-analysis .tp-progress-text").textContent()).toBe("Analyzing CCC (1/1)…");
    jobs.set(analysis, {
      state: "done", progress: { done: 1, total: 1, current: "ccc" },
      results: [{ ticker: "CCC", symbol: "CCCUSDT", metrics: metrics(0.4821), flags: [{ color: "red", text: "Crowded longs paying 88.7% a year" }, { color: "green", text: "Volume 3.4x the weekly median" }] }],
    });
    await expect.poll(() => page.locator(".tp-coin").count()).toBe(1);
    expect(await page.locator(".tp-pill").textContent()).toBe("Stress score 78/100 · crowded longs");
    expect(await page.locator(".tp-analysis .tp-progress").isHidden()).toBe(true);
    expect(await page.locator(".tp-analysis").getByRole("button", { name: "Cancel" }).isHidden()).toBe(true);
    await snapshot(page, "tools-analysis-card");
    await page.close();
    expect(errors).toEqual([]);
  });

  it("starts a new analysis with Ctrl+Enter, cancelling the running one first", async () => {
    const doc = defaultState();
    Object.assign(doc.tabs[0]!, { kind: "analysis", name: "Analysis", tool: { tickers: "btcusdt,ETH  sol" } });
    await seedState(doc);
    const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
    await page.goto(backend.link());
    const box = page.locator(".tp-analysis input");
    await box.press("Control+Enter");
    await expect.poll(() => box.inputValue()).toBe("btc, ETH, sol");
    await expect.poll(() => backend.callsOf("tool_analysis_start").at(-1)?.args).toEqual({ tickers: ["btc", "ETH", "sol"] });
    const first = jobs.lastId;
    jobs.set(first, { state: "running", progress: { done: 1, total: 3, current: "eth" }, results: [{ ticker: "BTC", symbol: "", metrics: metrics(97_000, { futures_volume_usd: null, composite_score: 12, composite_label: "calm" }) }] });
    await expect.poll(() => page.locator(".tp-coin").count()).toBe(1);
    const chart = page.locator(".tp-coin").getByRole("button", { name: "Open chart" });
    expect([await chart.isDisabled(), await chart.getAttribute("title")]).toEqual([true, "No USDT perpetual found for this ticker"]);
    await box.fill("pepe");
    await box.press("Control+Enter");
    await expect.poll(() => jobs.cancelled).toContain(first);
    await expect.poll(() => backend.callsOf("tool_analysis_start").at(-1)?.args).toEqual({ tickers: ["pepe"] });
    expect(await page.locator(".tp-coin").count()).toBe(0);
    await page.close();
  });

  it("renders 10,000 scan rows with markup in their texts as text and stays responsive", async () => {
    const { page, errors } = await openScanner();
    await page.getByRole("button", { name: "Scan market" }).click();
    await expect.poll(() => backend.callsOf("tool_job_get").length).toBeGreaterThan(0);
    const hostile = Array.from({ length: 10_000 }, (_, index) =>
      row(`X${index}USDT`, [badge("funding", `<img src=x onerror="document.title='owned'">${index}`, "<b>down</b>")], { price: index + 0.5 }));
    jobs.set(jobs.lastId, { state: "done", progress: { done: 10_000, total: 10_000 }, results: hostile });
    await expect.poll(() => page.locator(".tp-scanner tbody tr").count(), { timeout: 30_000 }).toBe(10_000);
    expect(await page.locator(".tp-scanner tbody img").count()).toBe(0);
    expect(await page.locator(".tp-scanner tbody tr").first().locator(".tp-badge").textContent()).toBe(`<img src=x onerror="document.title='owned'">0`);
    expect(await page.locator(".tp-scanner tbody tr").first().locator(".tp-badge").getAttribute("class")).toBe("tp-badge info");
    await page.locator(".tp-modes").getByRole("button", { name: "Volume median" }).click();
    await expect.poll(() => page.locator(".tp-modes .tp-chip.on").allTextContents()).toEqual(["Funding", "Divergence", "Volume median", "All"]);
    expect(await page.title()).not.toBe("owned");
    await snapshot(page, "tools-scan-hostile");
    await page.close();
    expect(errors).toEqual([]);
  });
});
