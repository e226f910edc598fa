// The status bar against the scripted back end, for a health event the program cannot be made to send at will:
// a stale stream, a venue without the symbol and two venues out of their request budget at once. The rest of
// the shell runs against the real program (tests/e2e-real/shell.e2e.ts). Each state leaves a screenshot
// under test-results/e2e.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";

let browser: Browser;
let backend: FakeBackend;
let page: Page;
const pageErrors: string[] = [];

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function openPage(width: number, height: number, query = ""): Promise<void> {
  page = await browser.newPage({ viewport: { width, height } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(backend.link(query));
  await page.locator(".tab.active").waitFor();
}

beforeEach(async () => {
  backend = await FakeBackend.start(distDir);
  pageErrors.length = 0;
});
afterEach(async () => {
  await page?.close();
  await backend.close();
  expect(pageErrors).toEqual([]);
});

describe("status bar", () => {
  it("shows live streams and throttled venues from a health event", async () => {
    await openPage(1280, 800);
    backend.emit("health", {
      streams: [
        { symbol: "BTCUSDT", src: 0, state: "live", note: "" },
        { symbol: "BTCUSDT", src: 1, state: "unsupported", note: "" },
        { symbol: "ETHUSDT", src: 0, state: "stale", note: "" },
      ],
      throttled: [
        { exchange: "bybit", throttled: true },
        { exchange: "okx", throttled: false },
        { exchange: "gate", throttled: true },
      ],
    });
    await expect.poll(() => page.locator("#statusbar").textContent()).toContain("streams 1/1 live");
    expect(await page.locator("#statusbar").textContent()).toContain("throttled: bybit, gate");
    await snapshot(page, "status-bar");
  });
});
