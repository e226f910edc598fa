// The page in a browser against the fake remote back end: start-up, tabs, docking, the phone layout, the
// status bar. Each state leaves a screenshot under test-results/e2e.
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

const tabNames = () => page.locator("#tabbar .tab .tab-name").allTextContents();
const groupTabs = () =>
  page.locator("#workspace > * .tgroup").evaluateAll((els) =>
    els.map((el) => [...el.querySelectorAll(".dtab")].map((tab) => tab.textContent)),
  );

describe("desktop layout", () => {
  it("starts with the default workspace and the link online", async () => {
    await openPage(1280, 800);
    expect(await tabNames()).toEqual(["BTCUSDT"]);
    expect(await groupTabs()).toEqual([["Chart"], ["Watchlist", "Market data"], ["Tape"]]);
    await page.locator("#chartcol canvas").first().waitFor();
    expect(await page.locator("#linkbar").isVisible()).toBe(false);
    expect(page.url()).not.toContain("#t=");
    expect(backend.callsOf("add_symbol")[0]?.args).toEqual({ symbol: "BTCUSDT" });
    await snapshot(page, "start");
  });

  it("opens, switches, renames and closes tabs", async () => {
    await openPage(1280, 800);
    await page.locator(".tab-add").click();
    expect(await tabNames()).toEqual(["BTCUSDT", "New tab"]);
    await expect.poll(() => page.locator("#toolpage").isVisible()).toBe(true);
    await snapshot(page, "tabs-new");
    await page.locator(".home-card", { hasText: "Chart" }).click();
    expect(await tabNames()).toEqual(["BTCUSDT", "BTCUSDT"]);
    await expect.poll(() => page.locator("#workspace").isVisible()).toBe(true);

    await page.locator("#tabbar .tab").nth(1).dblclick();
    const box = page.locator("#tabbar .tab input");
    await box.fill("  My chart ");
    await box.press("Enter");
    expect(await tabNames()).toEqual(["BTCUSDT", "My chart"]);

    await page.locator("#tabbar .tab").first().click();
    expect(await page.locator(".tab.active .tab-name").textContent()).toBe("BTCUSDT");
    await snapshot(page, "tabs-renamed");

    await page.locator("#tabbar .tab").first().locator(".tab-x").click();
    expect(await tabNames()).toEqual(["My chart"]);
    expect(await page.locator(".tab.active .tab-name").textContent()).toBe("My chart");
    // The document reaches the back end under the browsers' own key.
    await expect.poll(() => JSON.parse(backend.kv.get("ui:state:remote") ?? "{}").tabs?.length).toBe(1);
    await snapshot(page, "tabs-closed");
  });

  it("docks a panel at an edge, floats one and pins it back", async () => {
    await openPage(1280, 800);
    const area = await page.locator("#workspace").boundingBox();
    if (!area) throw new Error("no workspace");
    const tape = await page.locator(".dtab", { hasText: "Tape" }).boundingBox();
    if (!tape) throw new Error("no tape tab");
    await page.mouse.move(tape.x + tape.width / 2, tape.y + tape.height / 2);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2, { steps: 5 });
    await page.mouse.move(area.x + 18, area.y + area.height / 2, { steps: 5 });
    expect(await page.locator(".dzone.edge.hot").count()).toBe(1);
    expect(await page.locator(".dpreview").isVisible()).toBe(true);
    await snapshot(page, "dock-drop-zones");
    await page.mouse.up();
    expect(await page.locator(".doverlay").count()).toBe(0);
    expect(await groupTabs()).toEqual([["Tape"], ["Chart"], ["Watchlist", "Market data"]]);
    await snapshot(page, "dock-left-edge");

    await page.locator(".dtab", { hasText: "Watchlist" }).dblclick();
    await expect.poll(() => page.locator(".fwin .fhead").textContent()).toBe("Watchlist");
    expect(await groupTabs()).toEqual([["Tape"], ["Chart"], ["Market data"]]);
    await expect
      .poll(() => JSON.parse(backend.kv.get("ui:state:remote") ?? "{}").tabs?.[0]?.dock?.floats?.[0]?.id)
      .toBe("watch");
    await snapshot(page, "float-watchlist");

    await page.locator(".fwin button[title='Pin back into the layout']").click();
    expect(await page.locator(".fwin").count()).toBe(0);
    expect(await groupTabs()).toEqual([["Tape"], ["Chart"], ["Market data", "Watchlist"]]);
  });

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

describe("phone layout", () => {
  it("shows one page at a time with the bottom bar at 400 px", async () => {
    await openPage(400, 800);
    expect(await page.evaluate(() => document.body.classList.contains("mobile"))).toBe(true);
    expect(await page.locator("#mnav button").allTextContents()).toEqual(["Chart", "Watch", "Tape", "Data", "DOM", "Draw", "More"]);
    expect(await page.locator("#statusbar").isVisible()).toBe(false);
    expect(await page.locator("#workspace .dbody").count()).toBe(1);
    await snapshot(page, "phone-chart");

    await page.locator("#mnav button", { hasText: "Tape" }).click();
    expect(await page.locator("#workspace .dbody").textContent()).toContain("Tape");
    expect(await page.locator("#mnav button.on").textContent()).toBe("Tape");
    await snapshot(page, "phone-tape");

    await page.locator("#mnav button", { hasText: "Draw" }).click();
    expect(await page.locator("#mnav button.on").textContent()).toBe("Draw");
    await page.locator("#workspace .dbody #chartcol canvas").first().waitFor();
  });

  it("the address can force the desktop layout on a narrow screen", async () => {
    await openPage(400, 800, "?m=0");
    expect(await page.evaluate(() => document.body.classList.contains("mobile"))).toBe(false);
    expect(await page.locator("#mnav").isVisible()).toBe(false);
  });
});
