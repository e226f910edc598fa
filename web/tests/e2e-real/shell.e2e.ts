// The shell against the real program and the fake exchanges: start-up, tabs, docking and floating, the
// phone layout, the status bar from the program's own health events. Every test opens its own page on the
// default document: the saved one is deleted first through the shared page's socket. Each state leaves a
// screenshot under test-results/e2e.
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { remoteStateKey } from "../../src/shell/ui_state";
import { recordSockets, sentCommands, value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const symbol = "BTCUSDT";
// Trades on every stream for longer than the file runs, so that the streams stay live.
const script = { trades: 20_000, intervalMs: 25, seed: 11 };
const real = useRealPage("shell", script);

let page: Page | undefined;
const pageErrors: string[] = [];

async function openPage(width: number, height: number, query = ""): Promise<Page> {
  await value(real.page, "kv_del", { key: remoteStateKey });
  const opened = (page = await real.browser.newPage({ viewport: { width, height } }));
  opened.on("pageerror", (error) => pageErrors.push(error.message));
  await opened.addInitScript(recordSockets);
  // The link carries its token after the hash: the query goes before it.
  const link = new URL(real.run!.link);
  link.search = query;
  await opened.goto(link.toString());
  await waitForLink(opened, soon.timeout);
  await opened.locator(".tab.active").waitFor({ timeout: soon.timeout });
  return opened;
}

afterEach(async () => {
  await page?.close();
  page = undefined;
  expect(pageErrors.splice(0)).toEqual([]);
  expect(real.pageErrors).toEqual([]);
});

const storedDocument = async (p: Page) => {
  const text = await value<string | null>(p, "kv_get", { key: remoteStateKey });
  return JSON.parse(text ?? "{}") as { tabs?: Array<{ dock?: { floats?: Array<{ id: string }> } }> };
};
const tabNames = (p: Page) => p.locator("#tabbar .tab .tab-name").allTextContents();
const groupTabs = (p: Page) =>
  p.locator("#workspace > * .tgroup").evaluateAll((els) =>
    els.map((el) => [...el.querySelectorAll(".dtab")].map((tab) => tab.textContent)),
  );

describe("desktop layout against the real program", () => {
  it("starts with the default workspace, the chart's symbol added and the link online", async () => {
    const p = await openPage(1280, 800);
    expect(await tabNames(p)).toEqual([symbol]);
    expect(await groupTabs(p)).toEqual([["Chart"], ["Watchlist", "Market data"], ["Tape"]]);
    await p.locator("#chartcol canvas").first().waitFor();
    expect(await p.locator("#linkbar").isVisible()).toBe(false);
    // The token leaves the address once the page holds it.
    expect(p.url()).not.toContain("#t=");
    await expect.poll(async () => (await sentCommands(p, "add_symbol")).some((call) => call.ok), soon).toBe(true);
    expect(await value<string[]>(p, "watchlist")).toContain(symbol);
    // The chart draws the program's candles.
    await expect.poll(() => p.evaluate(() => (window as unknown as Probe).__chart?.candles.length ?? 0), soon).toBeGreaterThan(0);
    await snapshot(p, "real-shell-start");
  });

  it("opens, switches, renames and closes tabs, and the program keeps the document", async () => {
    const p = await openPage(1280, 800);
    await p.locator(".tab-add").click();
    expect(await tabNames(p)).toEqual([symbol, "New tab"]);
    await expect.poll(() => p.locator("#toolpage").isVisible()).toBe(true);
    await snapshot(p, "real-shell-tabs-new");
    await p.locator(".home-card", { hasText: "Chart" }).click();
    expect(await tabNames(p)).toEqual([symbol, symbol]);
    await expect.poll(() => p.locator("#workspace").isVisible()).toBe(true);

    await p.locator("#tabbar .tab").nth(1).dblclick();
    const box = p.locator("#tabbar .tab input");
    await box.fill("  My chart ");
    await box.press("Enter");
    expect(await tabNames(p)).toEqual([symbol, "My chart"]);

    await p.locator("#tabbar .tab").first().click();
    expect(await p.locator(".tab.active .tab-name").textContent()).toBe(symbol);
    await snapshot(p, "real-shell-tabs-renamed");

    await p.locator("#tabbar .tab").first().locator(".tab-x").click();
    expect(await tabNames(p)).toEqual(["My chart"]);
    expect(await p.locator(".tab.active .tab-name").textContent()).toBe("My chart");
    // The document reaches the program under the browsers' own key.
    await expect.poll(async () => (await storedDocument(p)).tabs?.length, soon).toBe(1);
    await snapshot(p, "real-shell-tabs-closed");

    // A new page on the same program opens the document it saved.
    await p.reload();
    await waitForLink(p, soon.timeout);
    await p.locator(".tab.active").waitFor({ timeout: soon.timeout });
    expect(await tabNames(p)).toEqual(["My chart"]);
  });

  it("docks a panel at an edge, floats one and pins it back", async () => {
    const p = await openPage(1280, 800);
    // The test before left one renamed tab: the default document is back.
    expect(await tabNames(p)).toEqual([symbol]);
    const area = await p.locator("#workspace").boundingBox();
    if (!area) throw new Error("no workspace");
    const tape = await p.locator(".dtab", { hasText: "Tape" }).boundingBox();
    if (!tape) throw new Error("no tape tab");
    await p.mouse.move(tape.x + tape.width / 2, tape.y + tape.height / 2);
    await p.mouse.down();
    await p.mouse.move(area.x + area.width / 2, area.y + area.height / 2, { steps: 5 });
    await p.mouse.move(area.x + 18, area.y + area.height / 2, { steps: 5 });
    expect(await p.locator(".dzone.edge.hot").count()).toBe(1);
    expect(await p.locator(".dpreview").isVisible()).toBe(true);
    await snapshot(p, "real-shell-dock-drop-zones");
    await p.mouse.up();
    expect(await p.locator(".doverlay").count()).toBe(0);
    expect(await groupTabs(p)).toEqual([["Tape"], ["Chart"], ["Watchlist", "Market data"]]);
    await snapshot(p, "real-shell-dock-left-edge");

    await p.locator(".dtab", { hasText: "Watchlist" }).dblclick();
    await expect.poll(() => p.locator(".fwin .fhead").textContent()).toBe("Watchlist");
    expect(await groupTabs(p)).toEqual([["Tape"], ["Chart"], ["Market data"]]);
    await expect.poll(async () => (await storedDocument(p)).tabs?.[0]?.dock?.floats?.[0]?.id, soon).toBe("watch");
    await snapshot(p, "real-shell-float-watchlist");

    await p.locator(".fwin button[title='Pin back into the layout']").click();
    expect(await p.locator(".fwin").count()).toBe(0);
    expect(await groupTabs(p)).toEqual([["Tape"], ["Chart"], ["Market data", "Watchlist"]]);
  });

  it("shows the program's live streams from its health events", async () => {
    const p = await openPage(1280, 800);
    const allLive = /streams (\d+)\/\1 live/;
    await expect.poll(() => p.locator("#statusbar").innerText(), soon).toMatch(allLive);
    const shown = Number((await p.locator("#statusbar").innerText()).match(allLive)![1]);
    // Every stream the program reports for the symbol, the venues without one left out.
    const health = await value<{ streams: Array<{ state: string }> }>(p, "health");
    expect(shown).toBe(health.streams.filter((stream) => stream.state !== "unsupported").length);
    expect(shown).toBeGreaterThan(1);
    expect(await p.locator("#statusbar").innerText()).toContain("rate limits ok");
    await snapshot(p, "real-shell-status-bar");
  });
});

describe("phone layout against the real program", () => {
  it("shows one page at a time with the bottom bar at 400 px", async () => {
    const p = await openPage(400, 800);
    expect(await p.evaluate(() => document.body.classList.contains("mobile"))).toBe(true);
    expect(await p.locator("#mnav button").allTextContents()).toEqual(["Chart", "Watch", "Tape", "Data", "DOM", "Draw", "More"]);
    expect(await p.locator("#statusbar").isVisible()).toBe(false);
    expect(await p.locator("#workspace .dbody").count()).toBe(1);
    await p.locator("#workspace .dbody #chartcol canvas").first().waitFor();
    await snapshot(p, "real-shell-phone-chart");

    await p.locator("#mnav button", { hasText: "Tape" }).click();
    expect(await p.locator("#workspace .dbody .tape .tape-head").textContent()).toBe("timepricesizev");
    expect(await p.locator("#mnav button.on").textContent()).toBe("Tape");
    await snapshot(p, "real-shell-phone-tape");

    await p.locator("#mnav button", { hasText: "Draw" }).click();
    expect(await p.locator("#mnav button.on").textContent()).toBe("Draw");
    await p.locator("#workspace .dbody #chartcol canvas").first().waitFor();
  });

  it("the address can force the desktop layout on a narrow screen", async () => {
    const p = await openPage(400, 800, "?m=0");
    expect(await p.evaluate(() => document.body.classList.contains("mobile"))).toBe(false);
    expect(await p.locator("#mnav").isVisible()).toBe(false);
    await snapshot(p, "real-shell-phone-forced-desktop");
  });
});
