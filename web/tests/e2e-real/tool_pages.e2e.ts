// The scanner, analysis and unlock-documents pages against the real program on the fake exchanges' tool
// coins, through the page itself: a scan flags the squeeze, funding and volume coins, a flagged group opens
// its analysis cards, and the dialog's "1. Find docs" runs the finder against the fake project site to its
// summary. Each state leaves a screenshot under test-results/e2e.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { useRealPage } from "./real_page";

const real = useRealPage("tool_pages", { trades: 200, intervalMs: 50, toolCoins: true });
const page = () => real.page;
const visible = (selector: string) => page().locator(`#toolpage ${selector}`);
// Runs on a loaded machine pace their requests through the program's limiter: long, but bounded.
const run = { timeout: 100_000, interval: 500 };

async function openTool(name: string): Promise<void> {
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: name }).click();
}

describe("the tool pages against the real program", () => {
  it("scans the market, shows the flagged coins and opens a flagged group's analysis", async () => {
    await openTool("Scanner");
    await visible(".tp-scanner").waitFor();
    await visible(".tp-scanner").getByRole("button", { name: "Scan market" }).click();
    await expect.poll(() => visible(".tp-scanner .tp-note").first().textContent(), run).toBe(
      "3 symbol(s) flagged · scanning for: Funding, Divergence, Volume median",
    );
    const rows = visible(".tp-scanner tbody tr");
    const flagged = Object.fromEntries(
      await rows.evaluateAll((trs) => trs.map((tr) => [tr.children[0]!.textContent, [...tr.querySelectorAll(".tp-badge")].map((badge) => badge.textContent)])),
    );
    expect(flagged).toEqual({ FUND: ["HIGH FUNDING"], SPIKE: ["VOLUME SPIKE"], SQZ: ["SHORT SQUEEZE"] });
    expect(await visible(".tp-scanner .tp-progress").isHidden()).toBe(true);
    await snapshot(page(), "real-tools-scan");

    const group = visible(".tp-group");
    await group.getByRole("button", { name: "Funding" }).click();
    await group.getByRole("button", { name: "Analyze selected group" }).click();
    await visible(".tp-analysis").waitFor();
    expect(await visible(".tp-analysis input").inputValue()).toBe("FUND");
    await expect.poll(() => visible(".tp-analysis .tp-cards > *").count(), run).toBe(1);
    await expect.poll(() => visible(".tp-analysis .tp-progress").isHidden(), run).toBe(true);
    expect(await visible(".tp-coin .tp-coin-ticker").textContent()).toBe("FUND");
    await snapshot(page(), "real-tools-analysis");
    expect(real.pageErrors).toEqual([]);
  });

  it("runs the unlock-document finder from the dialog to its summary", async () => {
    await openTool("Overview");
    await visible(".ovb-unlocks").waitFor();
    await visible(".ovb-unlocks button.ow-btn").filter({ hasText: "Docs" }).click();
    const dialog = page().locator(".modal");
    await dialog.getByRole("button", { name: "1. Find docs" }).click();
    await expect.poll(() => dialog.locator(".ud-msg").textContent()).toBe("Finding docs… this runs in the background, you can close this window");
    const first = dialog.locator(".ud-steps .ud-row").first();
    await expect.poll(() => first.textContent(), run).toMatch(/^1\. Find docslast: \d+ \w{3} \d{4} · .*docs with a schedule found for 1 of \d+ coins; 1 new or changed, saved for \/read-unlocks/);
    expect(await dialog.locator(".ud-steps .ud-row").nth(1).textContent()).toMatch(/^2\. 1 coin waiting: in Claude Code \(this project\), type \/read-unlocksCopy folder$/);
    await dialog.getByRole("button", { name: /^Waiting for Claude 1$/ }).click();
    expect(await dialog.locator(".ud-coin").first().textContent()).toContain("MOVE");
    await snapshot(page(), "real-tools-docs");
    expect(real.pageErrors).toEqual([]);
  });
});
