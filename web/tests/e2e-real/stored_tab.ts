// Changing the chart's tab the way the user's settings do: written into the tab the page holds, stored by the
// page, and read back by a reload (the page saves its own state on unload, so the stored document is
// changed through it).
import { expect } from "vitest";
import type { Page } from "playwright-core";
import type { Probe } from "../e2e/chart_probe";
import { value } from "./page_socket";
import { soon } from "./real_page";

const tfMinShown = (page: Page) => page.evaluate(() => {
  const chart = (window as unknown as Probe).__chart;
  return chart && chart.candles.length > 0 ? (chart.tfMin as number) : null;
});

// Waits for the stored document to hold every key given (the studies fill the options record with its
// defaults) and for the reloaded chart to show the given timeframe.
export async function storeTab(page: Page, change: Record<string, unknown>): Promise<void> {
  await expect.poll(() => tfMinShown(page), soon).not.toBeNull();
  await page.evaluate((change) => {
    const chart = (window as unknown as Probe).__chart;
    Object.assign(chart.ws, change);
    chart.saveSoon();
  }, change);
  await expect.poll(async () => {
    const saved = JSON.parse((await value<string | null>(page, "kv_get", { key: "ui:state:remote" })) ?? "{}");
    const holds = (got: any, want: any): boolean => typeof want === "object" && want !== null
      ? Object.keys(want).every((key) => holds(got?.[key], want[key])) : got === want;
    return holds(saved.tabs?.[0], change);
  }, soon).toBe(true);
  await page.reload();
  await expect.poll(() => tfMinShown(page), soon).toBe(change.tfMin);
}
