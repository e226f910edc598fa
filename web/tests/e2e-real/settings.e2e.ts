// The Indicators dialog and the settings windows against the real program and the fake exchanges: the top
// bar's button opens the dialog, a search and a press add an EMA, an RSI, a delta pane, the sessions and the
// order-book heatmap; each one's settings open from its legend gear, take a typed value and a stepped one, and
// a reload finds them kept. Appearance switches to the White theme and back, and on a 400 px phone the dialog
// fills the screen with its tabs across the top. Screenshots of each window.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "BTCUSDT";
const script = { trades: 2400, intervalMs: 100, seed: 21 };
const real = useRealPage("settings", script);
const page = () => real.page;

const tab = () =>
  page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    if (!chart || chart.candles.length === 0) return null;
    const ws = chart.ws;
    return {
      indicators: ws.indicators.map((i: any) => ({ id: i.id, type: i.type, p: i.p })) as Array<{ id: string; type: string; p: Record<string, unknown> }>,
      panes: ws.panes.map((p: any) => ({ kind: p.kind, o: p.o ?? {} })) as Array<{ kind: string; o: Record<string, unknown> }>,
      sessions: ws.sessions === true, obHeat: ws.obHeat === true,
      so: (ws.so ?? {}) as Record<string, unknown>,
    };
  });
const storedTab = async () => JSON.parse((await value<string | null>(page(), "kv_get", { key: "ui:state:remote" })) ?? "{}").tabs?.[0];

const dialog = () => page().locator(".indmodal");
const win = () => page().locator(".dp").last();
const field = (label: string) => win().locator(".form-row", { has: page().locator(`span.dim:text-is("${label}")`) }).locator("input, select").first();

async function addFromDialog(search: string, name: string): Promise<void> {
  await dialog().locator("input").fill(search);
  await dialog().locator(`.indrow[data-name="${name}"]`).click();
  await expect.poll(() => page().locator(".toast", { hasText: `Added ${name}` }).count(), soon).toBeGreaterThan(0);
}

async function typeInto(label: string, text: string): Promise<void> {
  await field(label).fill(text);
  await field(label).press("Tab");
}

// the number box's own stepper: one step up, applied when the box loses focus
async function stepUp(label: string): Promise<void> {
  await field(label).focus();
  await field(label).press("ArrowUp");
  await field(label).press("Tab");
}

async function section(label: string): Promise<void> {
  await win().locator(".dp-tab", { hasText: label }).click();
}

async function done(shot: string): Promise<void> {
  await snapshot(page(), shot);
  await win().locator(".dp-foot button", { hasText: "Done" }).click();
  await expect.poll(() => page().locator(".dp").count()).toBe(0);
}

describe("settings windows against the real program", () => {
  it("adds indicators, a pane and studies from the Indicators dialog by pointer", async () => {
    await expect.poll(() => value<string[]>(page(), "watchlist"), soon).toContain(symbol);
    await storeTab(page(), { tfMin: 1, indicators: [], panes: [{ id: "pvol", kind: "volume", h: 90 }] });
    await expect.poll(async () => (await tab())?.indicators.length, soon).toBe(0);
    await page().locator('#topbar button[title="Indicators, panes, overlays and panels"]').click();
    await expect(dialog().isVisible()).resolves.toBe(true);
    await expect.poll(() => page().evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Search indicators…");
    await snapshot(page(), "settings-dialog");
    await dialog().locator("input").fill("liq");
    await expect(dialog().locator(".indrow").evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.name))).resolves
      .toEqual(["Order Book Heatmap", "OB Profile", "Liquidations (sampled)", "Liquidation Heatmap (estimate)"]);
    await addFromDialog("ema", "EMA");
    await addFromDialog("rsi", "RSI");
    await addFromDialog("delta bar", "Delta");
    await addFromDialog("sessions", "Sessions (Tokyo / London / New York)");
    await addFromDialog("heatmap", "Order Book Heatmap");
    await snapshot(page(), "settings-dialog-search");
    await page().keyboard.press("Escape");
    await expect.poll(() => dialog().count()).toBe(0);
    const shown = (await tab())!;
    expect(shown.indicators.map((i) => i.type)).toEqual(["ema", "rsi"]);
    expect(shown.panes.map((p) => p.kind)).toEqual(["volume", "ind", "delta"]);
    expect([shown.sessions, shown.obHeat]).toEqual([true, true]);
    await expect.poll(() => page().locator(".pane[data-kind='ind']").count(), soon).toBe(1);
  });

  it("changes each one's settings from its legend gear, typed and stepped, and finds them after a reload", async () => {
    const { indicators } = (await tab())!;
    const [ema] = indicators;
    await page().locator(`#mainwrap .lrow[data-ind="${ema.id}"] .lbtn[title="Settings"]`).click({ force: true });
    await expect(win().locator(".dp-tab.on").textContent()).resolves.toBe("Inputs");
    await typeInto("Period", "34");
    await section("Style");
    await stepUp("Width");
    await done("settings-ema");

    await page().locator('.pane[data-kind="ind"] .lbtn[title="Settings"]').first().click({ force: true });
    await expect.poll(() => page().locator(".dp").count()).toBe(1);
    await section("Levels");
    await typeInto("Overbought", "75");
    await stepUp("Oversold");
    await done("settings-rsi");

    await page().locator('.pane[data-kind="delta"] .lbtn[title="Settings"]').first().click({ force: true });
    await win().locator("label.dp-check", { hasText: "okx" }).locator("input").uncheck();
    await done("settings-delta");

    await page().locator('#mainwrap .lrow[data-name="Sessions (Tokyo / London / New York)"] .lbtn[title="Settings"]').click({ force: true });
    await section("General");
    await typeInto("History (days)", "7");
    await section("Style");
    await stepUp("Label font size");
    await done("settings-sessions");

    await page().locator('#mainwrap .lrow[data-name="Order Book Heatmap"] .lbtn[title="Settings"]').click({ force: true });
    await section("Inputs");
    await stepUp("Window (minutes, max 30)");
    await typeInto("Book range ± % of price (shared)", "2.5");
    await done("settings-heatmap");

    const want = (t: Awaited<ReturnType<typeof tab>>) => ({
      ema: t!.indicators[0].p.period, ob: t!.indicators[1].p.ob, os: t!.indicators[1].p.os,
      venues: t!.panes.find((p) => p.kind === "delta")!.o.venues, days: t!.so.sessDays, font: t!.so.sessFont,
      heat: t!.so.heatWindow, range: t!.so.obRange,
    });
    const expected = { ema: 34, ob: 75, os: 31, venues: 65535 & ~(3 << 4), days: 7, font: 13, heat: 16, range: 2.5 };
    expect(want(await tab())).toEqual(expected);
    await expect.poll(async () => (await storedTab())?.so?.obRange, soon).toBe(2.5);
    const width = () => page().evaluate(() => (window as unknown as Probe).__chart.ws.indicators[0].width as number);
    expect(await width()).toBe(2);
    await page().reload();
    await expect.poll(async () => (await tab()) !== null, soon).toBe(true);
    expect(want(await tab())).toEqual(expected);
    expect(await width()).toBe(2);
    await expect.poll(() => page().locator(".pane[data-kind='ind']").count(), soon).toBe(1);
  });

  it("switches Appearance to White and back to Dark", async () => {
    const bg = () => page().evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
    await page().locator('#topbar button[title="Appearance"]').click();
    await expect(win().locator(".dp-tab.on").textContent()).resolves.toBe("Theme");
    await field("Theme").selectOption("light");
    await expect.poll(bg).toBe("#ffffff");
    await snapshot(page(), "settings-appearance-white");
    await field("Theme").selectOption("dark");
    await expect.poll(bg).toBe("#0e1116");
    await expect.poll(async () => JSON.parse((await value<string | null>(page(), "kv_get", { key: "ui:state:remote" })) ?? "{}").theme, soon).toBe("dark");
    await done("settings-appearance-dark");
  });

  it("fills a phone's screen with the dialog, its tabs across the top", async () => {
    await page().setViewportSize({ width: 400, height: 800 });
    await page().reload();
    await waitForLink(page(), soon.timeout);
    await expect.poll(async () => (await tab()) !== null, soon).toBe(true);
    await page().locator('#topbar button[title="Indicators, panes, overlays and panels"]').click();
    const box = await dialog().boundingBox();
    expect([box?.x, box?.y, box?.width, box?.height]).toEqual([0, 0, 400, 800]);
    const tabs = await dialog().locator(".indtab").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top));
    expect(tabs[0]).toBe(tabs[1]);
    // the list scrolls inside the dialog, above its foot
    const [list, foot] = await Promise.all([dialog().locator(".indlist").boundingBox(), dialog().locator(".modal-foot").boundingBox()]);
    expect(list!.y + list!.height).toBeLessThanOrEqual(foot!.y);
    await snapshot(page(), "settings-dialog-phone");
    await dialog().locator(".modal-foot button", { hasText: "Close" }).click();
    expect(real.pageErrors).toEqual([]);
  });
});
