// The analyzer page against the real program and the fake exchanges' tool coins: a run started from the page
// sends its "analyzer" events while it works, appears selected in the run list when it is done, and its one
// move, MOVEUSDT's scripted rise, opens into its detail; "Export CSV" downloads the stored run. Each state
// leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { pushedEvents, sentCommands } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const real = useRealPage("analyzer", { trades: 200, intervalMs: 50, toolCoins: true });
const page = () => real.page;
const tool = (selector: string, hasText?: string) => page().locator(`#toolpage ${selector}`, hasText ? { hasText } : undefined);
// A run on a loaded machine paces its requests through the program's limiter: long, but bounded.
const run = { timeout: 100_000, interval: 500 };

describe("the analyzer page against the real program", () => {
  it("runs, follows the run's events, selects the stored run, opens the scripted move and exports it", async () => {
    await page().locator("#tabbar .tab-add").click();
    await page().locator(".home-card", { hasText: "Analyzer" }).click();
    await tool(".az-page").waitFor({ timeout: soon.timeout });
    await expect.poll(() => tool(".az-output").textContent(), soon).toMatch(/^No runs yet\./);

    await tool("button", "Analyze moves").click();
    await tool(".az-progress-text").waitFor({ timeout: soon.timeout });
    const [start] = await sentCommands(page(), "analyzer_start");
    expect(start.args.params).toMatchObject({ days: 2, min_pct: 5, max_minutes: 15, footprint: true, baseline: true, trade_budget: 3000 });
    await snapshot(page(), "real-analyzer-progress");

    await expect.poll(async () => (await pushedEvents(page(), "analyzer")).some((event) => (event.payload as { state?: string }).state === "done"), run).toBe(true);
    const events = (await pushedEvents(page(), "analyzer")).map((event) => event.payload as { run_id: string; state: string });
    expect(events.filter((event) => event.state === "running").length).toBeGreaterThan(0);
    const runId = events.at(-1)!.run_id;
    await expect.poll(() => tool(".az-runs").inputValue(), soon).toBe(runId);
    await expect.poll(() => tool(".az-patterns tbody tr").count(), soon).toBeGreaterThan(0);
    expect(await tool(".az-progress").isHidden()).toBe(true);
    await snapshot(page(), "real-analyzer-patterns");

    await tool("button.chip", "Moves (1)").click();
    const move = tool(".az-move");
    await expect.poll(() => move.locator("b").allTextContents(), soon).toEqual(["$MOVE"]);
    expect(await move.locator(".up").textContent()).toMatch(/^\+\d+\.\d%$/);
    await move.click();
    const detail = tool(".az-detail");
    await detail.waitFor({ timeout: soon.timeout });
    expect(await detail.locator(".az-line b").first().textContent()).toBe("$MOVE");
    expect(await detail.locator("svg.az-chart").count()).toBeGreaterThan(0);
    expect(await detail.locator(".az-market tr.az-in-move").count()).toBeGreaterThan(0);
    expect(await detail.locator(".az-card-title").nth(3).textContent()).toMatch(/^Footprint signals · [\d,.\s]+ trades, \d+ ticks? per row$/);
    await snapshot(page(), "real-analyzer-detail");

    await tool("button", "← All moves").click();
    const download = page().waitForEvent("download", { timeout: soon.timeout });
    await tool("button", "Export CSV").click();
    const file = await download;
    expect(file.suggestedFilename()).toBe(`kestrune-moves-${runId}.csv`);
    const chunks: Buffer[] = [];
    for await (const chunk of (await file.createReadStream())!) chunks.push(chunk as Buffer);
    const lines = Buffer.concat(chunks).toString().trim().split("\n");
    expect(lines).toHaveLength(2);
    expect(lines[1]).toMatch(/^MOVEUSDT,/);
    expect(real.pageErrors).toEqual([]);
  }, 200_000);
});
