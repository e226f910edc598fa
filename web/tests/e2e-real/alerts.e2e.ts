// Chart alerts and the Settings window against the real program and the fake exchanges, whose BTCUSDT trades
// fall anywhere within 100 of 60000. A price alert is made with the crosshair's "+", its line dragged above
// the last price, and the streamed trades cross it: the program's "alert" event brings the toast and the
// bell's count; a finger then drags it below. The dialog edits, switches off, deletes and clears. A right
// click on empty plot opens the editor at the pointer's price, and the saved alert gets its line and its tag
// on the price axis. Settings saves a session boundary the program answers after a reload; the remote page
// has no desktop blocks and the program refuses their commands. Screenshots of the lines with their tags,
// the chips and the dialog under test-results/e2e.
import { describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { snapshot } from "../e2e/browser";
import { priceAxisPixels, type Probe } from "../e2e/chart_probe";
import { command, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const script = { trades: 40_000, intervalMs: 25, seed: 21 };
const real = useRealPage("alerts", script);
const page = () => real.page;

interface Alert {
  id: string;
  kind: string;
  enabled: boolean;
  note: string;
  params: { price?: number };
}

// The plot's place on the page and where a price sits on it.
const plot = (p: Page, price?: number) => p.evaluate((price) => {
  const chart = (window as unknown as Probe).__chart;
  const box = chart.overlay.canvas.getBoundingClientRect();
  const { w, h } = chart.plotSize();
  return { left: box.left as number, top: box.top as number, w: w as number, h: h as number, last: chart.lastPrice as number,
    y: price === undefined ? null : (chart.main.priceToY(price) as number | null) };
}, price);

const lineCount = (p: Page) => p.evaluate(() =>
  ((window as unknown as Probe).__chart?.overlay.studies.alertLines.alHits ?? []).filter((hit: { kind: string }) => hit.kind === "line").length as number);
const alerts = (p: Page) => value<Alert[]>(p, "alerts_list");
const badge = (p: Page) => p.evaluate(() => {
  const el = document.querySelector<HTMLElement>("#tabbar .bell .badge");
  return el && !el.hidden ? el.textContent : null;
});
// the theme's alert colour, in which the lines' tags fill the price axis
const alertColour = "#f0b90b";
const dialogRows = (p: Page) => p.locator(".al-table tbody tr").allTextContents();

type Point = { x: number; y: number };

async function mouseDrag(p: Page, from: Point, to: Point): Promise<void> {
  await p.mouse.move(from.x, from.y);
  await p.mouse.down();
  for (let step = 1; step <= 8; step++) await p.mouse.move(from.x, from.y + ((to.y - from.y) * step) / 8);
  await p.mouse.up();
}

async function touchDrag(cdp: CDPSession, from: Point, to: Point): Promise<void> {
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  for (let step = 1; step <= 8; step++) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: from.x, y: from.y + ((to.y - from.y) * step) / 8 }] });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

const held = ([alert]: Alert[]) => JSON.stringify([alert?.kind, alert?.params.price, alert?.enabled]);

// Drags the one alert's line, `offset` px beside it, to `price`, and waits for the program to hold the alert
// on the side of the last price that `price` lies on from 60000. It is made again when it misses: a new bar
// that rescales the chart during the drag, or a last price that jumped past `price` before the drop, which
// gives the other side; the alert is saved with no cooldown, so a firing on the wrong side does not hold
// back the next. Each retry drops 2 further from 60000, since a drop on the line's own price leaves it where
// it is. Answers the price the alert took.
async function dragLine(p: Page, price: number, offset: number,
  drag: (p: Page, from: Point, to: Point) => Promise<void>): Promise<number> {
  const side = price > 60_000 ? "price_above" : "price_below";
  const outward = Math.sign(price - 60_000) * 2;
  for (let attempt = 0; attempt < 5; attempt++) {
    const [before] = await alerts(p);
    const from = await plot(p, before.params.price);
    const to = await plot(p, price + outward * attempt);
    await drag(p, { x: from.left + 320, y: from.top + from.y! + offset }, { x: to.left + 320, y: to.top + to.y! });
    const moved = await expect.poll(async () => held(await alerts(p)) !== held([before]), { timeout: 15_000 })
      .toBe(true).then(() => true, () => false);
    const [after] = await alerts(p);
    if (moved && after.kind === side) return after.params.price!;
  }
  throw new Error(`five drags of the line left the alert at ${held(await alerts(p))}`);
}

describe("chart alerts against the real program", () => {
  it("makes an alert at the crosshair, drags its line above the price and shows the program's firing", async () => {
    const p = page();
    // The "+" makes its alert where the crosshair is, 30 px above the plot's bottom, and that must lie below
    // every trade, else it fires before the line is dragged: the history, which spans the whole band, widens
    // the scale far enough, while the first live bar alone may not.
    await expect.poll(() => p.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      return chart?.candles.length ? (chart.main.yToPrice(chart.plotSize().h - 30) ?? Infinity) as number : Infinity;
    }), soon).toBeLessThan(59_900);
    const at = await plot(p);
    const editor = p.locator(".modal", { hasText: "New alert" });
    // A click made while the chart draws its candles again can miss the "+", which follows the crosshair.
    for (let attempt = 0; !(await editor.isVisible()); attempt++) {
      expect(attempt, 'clicks on the "+" that opened no editor').toBeLessThan(3);
      await p.mouse.move(at.left + at.w / 2, at.top + at.h - 30);
      await p.locator(".cplus").click({ timeout: 10_000 }).catch(() => undefined);
      await editor.waitFor({ state: "visible", timeout: 10_000 }).catch(() => undefined);
    }
    expect(await editor.locator(".form-row", { hasText: "Type" }).locator("select").inputValue()).toBe("price_below");
    await editor.locator(".form-row", { hasText: "Cooldown (s)" }).locator("input").fill("0");
    await editor.locator(".form-row", { hasText: "Cooldown (s)" }).locator("input").dispatchEvent("change");
    await editor.locator("button", { hasText: "Save" }).click();
    await expect.poll(() => p.locator(".toast").allTextContents(), soon).toContain("Alert saved");
    const [made] = await alerts(p);
    expect(made).toMatchObject({ kind: "price_below", enabled: true, cooldown_s: 0 });
    expect(made.params.price).toBeLessThan(59_900);
    await expect.poll(() => lineCount(p), soon).toBe(1);

    // dragged near the top of the trades' band, where few trades lie above it but some soon do, then by a
    // finger 9 px beside the line near the band's bottom
    const above = await dragLine(p, 60_090, 0, mouseDrag);
    await expect.poll(() => p.locator(".toast").allTextContents(), soon).toEqual(expect.arrayContaining([expect.stringMatching(/^BTCUSDT crossed above /)]));
    expect(Number(await badge(p))).toBeGreaterThanOrEqual(1);
    await expect.poll(async () => (await alerts(p))[0]?.enabled, soon).toBe(false);
    expect((await alerts(p))[0].params.price).toBe(above);
    const cdp = await p.context().newCDPSession(p);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
    await dragLine(p, 59_910, 9, (_page, from, to) => touchDrag(cdp, from, to));
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });

    await value(p, "alert_save", { alert: { id: "alwhale", symbol: "BTCUSDT", kind: "whale", enabled: true, once: false, cooldown_s: 60,
      params: { notional: 1e15 }, note: "", last_fired: 0, fired_count: 0 } });
    await expect.poll(() => p.evaluate(() => (window as unknown as Probe).__chart.overlay.studies.alerts.length), soon).toBe(2);
    await snapshot(p, "real-alerts-lines-chips");
  });

  it("lists, edits, switches off, deletes and clears from the dialog", async () => {
    const p = page();
    await p.locator("#tabbar .bell").click();
    await expect.poll(() => dialogRows(p), soon).toHaveLength(2);
    expect(await badge(p)).toBeNull();
    expect(await p.locator(".al-log").textContent()).toMatch(/BTCUSDT crossed above/);
    await snapshot(p, "real-alerts-dialog");

    const row = p.locator(".al-table tbody tr", { hasText: "Price crosses below" });
    await row.locator("button", { hasText: "Edit" }).click();
    const editor = p.locator(".modal", { hasText: "Edit alert" });
    await editor.locator(".form-row", { hasText: "Note" }).locator("input").fill("breakout");
    await editor.locator(".form-row", { hasText: "Note" }).locator("input").dispatchEvent("change");
    await editor.locator("button", { hasText: "Save" }).click();
    await expect.poll(async () => (await alerts(p)).find((alert) => alert.kind === "price_below")?.note, soon).toBe("breakout");
    await expect.poll(() => row.textContent(), soon).toContain("breakout");

    await p.locator(".al-table tbody tr", { hasText: "Whale print" }).locator("input[type=checkbox]").uncheck();
    await expect.poll(async () => (await alerts(p)).find((alert) => alert.kind === "whale")?.enabled, soon).toBe(false);
    await p.locator(".al-table tbody tr", { hasText: "Whale print" }).locator(".al-del").click();
    await expect.poll(() => dialogRows(p), soon).toHaveLength(1);
    await p.locator("button", { hasText: "clear" }).click();
    await expect.poll(() => p.locator(".al-log").textContent(), soon).toBe("Nothing fired yet.");
    expect(await value<unknown[]>(p, "alert_log")).toEqual([]);
    await p.locator(".al-table tbody tr .al-del").click();
    await expect.poll(() => dialogRows(p), soon).toEqual(["No alerts yet."]);
    await p.locator(".modal-head button[title=Close]").last().click();
    await expect.poll(() => lineCount(p), soon).toBe(0);
  });
});

describe("an alert made by a right click on the chart", () => {
  it("opens the editor at the pointer's price from empty plot, and the saved alert gets its line and axis tag", async () => {
    const p = page();
    expect(await lineCount(p)).toBe(0);
    // a spot where no drawing lies, away from the legend and the "+", priced below every trade so that the
    // alert never fires during the test
    const spot = async () => p.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const layer = (window as unknown as { __draw: any }).__draw;
      const box = chart.chartEl.getBoundingClientRect();
      const { w, h } = chart.plotSize();
      for (const frac of [0.95, 0.9, 0.85, 0.8, 0.7]) {
        const at = { x: box.left + w * 0.4, y: box.top + h * frac };
        const plotAt = layer.pos(at.x, at.y);
        if (!layer.hitTest(plotAt.x, plotAt.y) && (chart.main.yToPrice(plotAt.y) ?? Infinity) < 59_880) return at;
      }
      return null;
    });
    await expect.poll(spot, soon).not.toBeNull();
    const at = (await spot())!;
    // the price under the pointer when the menu event comes, before the layer takes it
    await p.evaluate(() => window.addEventListener("contextmenu", (event) => {
      const chart = (window as unknown as Probe).__chart;
      const layer = (window as unknown as { __draw: any }).__draw;
      (window as unknown as { __menuPrice: number }).__menuPrice = chart.main.yToPrice(layer.pos(event.clientX, event.clientY).y);
    }, { capture: true, once: true }));
    await p.mouse.click(at.x, at.y, { button: "right" });
    const editor = p.locator(".modal", { hasText: "New alert" });
    await editor.waitFor();
    const menuPrice = await p.evaluate(() => (window as unknown as { __menuPrice: number }).__menuPrice);
    const precision = await p.evaluate(() => (window as unknown as Probe).__chart.precision as number);
    const price = Number(menuPrice.toFixed(precision));
    expect(price).toBeLessThan(59_900);
    expect(await editor.locator(".form-row", { hasText: "Type" }).locator("select").inputValue()).toBe("price_below");
    expect(Number(await editor.locator(".form-row", { hasText: /^Price/ }).locator("input").inputValue())).toBe(price);
    expect(await priceAxisPixels(p, alertColour)).toBe(0);
    await editor.locator("button", { hasText: "Save" }).click();
    // the toast of the edit before may still show, so the program's list is what tells the save is done
    await expect.poll(async () => (await alerts(p)).length, soon).toBe(1);
    const [made] = await alerts(p);
    expect(made).toMatchObject({ symbol: "BTCUSDT", kind: "price_below", enabled: true, params: { price } });
    await expect.poll(() => p.locator(".toast").allTextContents(), soon).toContain("Alert saved");
    await expect.poll(() => lineCount(p), soon).toBe(1);
    await expect.poll(() => p.evaluate(() => (window as unknown as Probe).__chart.overlay.studies.alertLines.tags.priceAxisViews()
      .map((view: { text(): string }) => view.text())), soon).toEqual([`▼ ${price.toFixed(precision)}`]);
    await expect.poll(() => priceAxisPixels(p, alertColour), soon).toBeGreaterThan(300);
    await snapshot(p, "real-alerts-right-click");
    await value(p, "alert_delete", { id: made.id });
    await expect.poll(() => lineCount(p), soon).toBe(0);
    await expect.poll(() => priceAxisPixels(p, alertColour), soon).toBe(0);
  });
});

describe("settings against the real program", () => {
  it("saves a session boundary the program answers after a reload, with no desktop blocks on the remote page", async () => {
    const p = page();
    const before = await value<{ session_off_ms: number }>(p, "get_settings");
    try {
      await p.locator('#topbar button[title="Settings"]').click();
      // the window opens once the program's settings have come
      await p.locator(".dp-tab").first().waitFor();
      expect(await p.locator(".dp-tab").allTextContents()).toEqual(["General", "Data", "Alerts", "Layout"]);
      await p.locator(".dp-tab", { hasText: "Data" }).click();
      expect(await p.locator(".data-folder").count()).toBe(0);
      await p.locator(".dp-tab", { hasText: "General" }).click();
      await p.locator(".form-row", { hasText: "Session boundary" }).locator("input").fill("07:30");
      await p.locator(".form-row", { hasText: "Session boundary" }).locator("input").dispatchEvent("change");
      await p.locator(".dp-save", { hasText: "Save" }).click();
      await expect.poll(() => p.locator(".toast").allTextContents(), soon).toContain("Settings saved");
      await p.reload();
      await expect.poll(async () => (await value<{ session_off_ms: number }>(p, "get_settings")).session_off_ms, soon).toBe(27_000_000);
      await p.locator('#topbar button[title="Settings"]').click();
      await p.locator(".dp-tab", { hasText: "General" }).click();
      await expect.poll(() => p.locator(".form-row", { hasText: "Session boundary" }).locator("input").inputValue(), soon).toBe("07:30");
      for (const cmd of ["data_wipe_current", "remote_new_token"]) expect((await command(p, cmd)).ok, cmd).toBe(false);
    } finally {
      await value(p, "set_settings", { settings: before });
    }
  });
});
