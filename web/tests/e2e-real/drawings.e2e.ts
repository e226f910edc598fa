// Drawing on the chart against the real program: the fake exchanges give four hours of one-minute candles and
// stream BTCUSDT trades. Pointer and keyboard scripts create every type from the rail, reshape, move, lock,
// undo and duplicate, measure with Shift, hide and remove all, and move the drawing toolbar; touch scripts
// (Chromium's touch emulation) tap, scroll, pinch and cancel; the drawings stay with their tab and symbol.
// Screenshots of every type, the measurement and the toolbar.
import { describe, expect, it } from "vitest";
import type { CDPSession } from "playwright-core";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const script = { trades: 2400, intervalMs: 100, seed: 29 };
const real = useRealPage("drawings", script);
const page = () => real.page;

type Layer = { __draw: any };

const state = () =>
  page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const layer = (window as unknown as Layer).__draw;
    if (!chart || !layer || chart.candles.length === 0) return null;
    const bar = document.querySelector<HTMLElement>("#mainwrap .dtoolbar.drawbar");
    return {
      drawings: JSON.parse(JSON.stringify(chart.ws.drawings ?? [])) as any[],
      selected: layer.selected as string | null,
      creating: (layer.creating?.type ?? null) as string | null,
      points: (layer.creating?.pts.length ?? 0) as number,
      measure: layer.measure !== null,
      cursorOn: document.querySelector("#rail button[title='Cursor (Esc)']")?.classList.contains("on") ?? false,
      toolbar: bar !== null && !bar.hidden,
      symbol: chart.symbol as string,
    };
  });

const drawings = async () => (await state())?.drawings ?? [];
const storedState = async () => JSON.parse((await value<string | null>(page(), "kv_get", { key: "ui:state:remote" })) ?? "{}");

// A point on the plot: `back` bars before the last candle, at a fraction of the plot's height.
const at = (back: number, frac: number) =>
  page().evaluate(([back, frac]) => {
    const chart = (window as unknown as Probe).__chart;
    const box = chart.chartEl.getBoundingClientRect();
    const [, last] = chart.visibleBars() as [number, number];
    return { x: box.left + chart.xOfBar(last - back), y: box.top + chart.plotSize().h * frac };
  }, [back, frac] as const);

// A point of the plot, `back` bars from the last, that no drawing lies on: the lowest of a few heights.
const emptyAt = (back: number) =>
  page().evaluate((back) => {
    const chart = (window as unknown as Probe).__chart;
    const layer = (window as unknown as Layer).__draw;
    const box = chart.chartEl.getBoundingClientRect();
    const [, last] = chart.visibleBars() as [number, number];
    const x = box.left + chart.xOfBar(last - back);
    for (const frac of [0.97, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1]) {
      const y = box.top + chart.plotSize().h * frac;
      const plot = layer.pos(x, y);
      if (!layer.hitTest(plot.x, plot.y)) return { x, y };
    }
    throw new Error("no empty point in the plot");
  }, back);

// Where a drawing's point is on the page now.
const pointOf = (id: string, i: number) =>
  page().evaluate(([id, i]) => {
    const chart = (window as unknown as Probe).__chart;
    const box = chart.chartEl.getBoundingClientRect();
    const d = chart.ws.drawings.find((x: { id: string }) => x.id === id);
    return { x: box.left + chart.timeToX(d.pts[i].t), y: box.top + chart.priceToY(d.pts[i].p) };
  }, [id, i] as const);

const rail = (title: string) => page().locator(`#rail button[title="${title}"]`);
const group = (name: string) => page().locator(`#rail .rail-grp[data-group="${name}"]`);

// A group of one item is chosen by its button, the others from the list its arrow opens.
async function chooseItem(groupName: string, label: string): Promise<void> {
  if ((await group(groupName).locator(".rail-arrow").count()) === 0) {
    await group(groupName).locator(".rail-main").click();
    return;
  }
  await group(groupName).locator(".rail-arrow").click();
  await page().locator(".rail-pop").getByText(label, { exact: true }).click();
}

async function drag(from: { x: number; y: number }, to: { x: number; y: number }, steps = 5): Promise<void> {
  await page().mouse.move(from.x, from.y);
  await page().mouse.down();
  for (let step = 1; step <= steps; step++) await page().mouse.move(from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
  await page().mouse.up();
}

const mid = (a: { x: number; y: number }, b: { x: number; y: number }) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

// The active tab's symbol changed from the market picker, as the user does.
async function pickSymbol(typed: string, symbol: string): Promise<void> {
  await page().locator("#topbar .tb-symbol").click();
  await page().keyboard.type(typed);
  await expect.poll(() => page().locator(".mp-list .mp-row b").allTextContents(), soon).toEqual([typed]);
  await page().keyboard.press("ArrowDown");
  await page().keyboard.press("Enter");
  await expect.poll(async () => (await state())?.symbol, soon).toBe(symbol);
}

async function clearDrawings(): Promise<void> {
  await page().keyboard.press("Escape");
  await page().evaluate(() => (window as unknown as Layer).__draw.clearAll());
  await expect.poll(drawings, soon).toEqual([]);
}

describe("drawing tools against the real program", () => {
  it("loads the chart with the rail, held back from the live edge so new bars do not move it", async () => {
    await expect.poll(async () => (await state())?.symbol, soon).toBe("BTCUSDT");
    await storeTab(page(), { tfMin: 1, drawings: [] });
    await expect.poll(async () => (await page().evaluate(() => (window as unknown as Probe).__chart.candles.length)) as number, soon).toBeGreaterThan(150);
    await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const range = chart.visibleRange();
      chart.setRange({ from: range.from - 40, to: range.to - 40 });
    });
    await expect.poll(() => page().locator("#rail .rail-grp").count(), soon).toBe(6);
    // precise pixel scripts below: the magnet would move the points onto the candles
    await rail("Magnet: snap to OHLC").click();
    await expect(rail("Magnet: snap to OHLC").evaluate((el) => el.classList.contains("on"))).resolves.toBe(false);
  });

  it("creates a trend line with click and click; a 6 px drag does not finish one and a 7 px drag does", async () => {
    await group("Lines").locator(".rail-main").click();
    expect((await state())?.cursorOn).toBe(false);
    const a = await at(60, 0.3);
    const b = await at(30, 0.6);
    await page().mouse.click(a.x, a.y);
    expect((await state())?.creating).toBe("trend");
    await page().mouse.move(b.x, b.y);
    await page().mouse.click(b.x, b.y);
    const made = await state();
    expect(made?.drawings.map((d) => [d.type, d.pts.length])).toEqual([["trend", 2]]);
    expect(made?.selected).toBe(made?.drawings[0].id);
    expect(made?.cursorOn).toBe(true);

    for (const [dy, finished] of [[6, false], [7, true]] as const) {
      await group("Lines").locator(".rail-main").click();
      const c = await at(50, 0.8);
      await drag(c, { x: c.x, y: c.y + dy });
      const after = (await state())!;
      expect([after.creating === null, after.drawings.length]).toEqual(finished ? [true, 2] : [false, 1]);
      if (!finished) await page().keyboard.press("Escape");
    }
    await clearDrawings();
  });

  it("discards a brush press and release, takes three clicks for a Fibonacci extension", async () => {
    await chooseItem("Shapes", "Freehand / pencil");
    const a = await at(40, 0.5);
    await page().mouse.click(a.x, a.y);
    const brush = (await state())!;
    expect([brush.drawings.length, brush.creating, brush.cursorOn]).toEqual([0, null, false]);
    await page().keyboard.press("Escape");

    await chooseItem("Fibonacci", "Fib extension");
    const points = [await at(70, 0.7), await at(50, 0.3), await at(30, 0.55)];
    for (const [n, p] of points.entries()) {
      await page().mouse.move(p.x, p.y);
      await page().mouse.click(p.x, p.y);
      const now = (await state())!;
      if (n < 2) expect([now.creating, now.points]).toEqual(["fibext", n + 2]);
      else expect(now.drawings.map((d) => [d.type, d.pts.length])).toEqual([["fibext", 3]]);
    }
    await clearDrawings();
  });

  it("measures with Shift + click, and the next click clears it without selecting", async () => {
    await group("Lines").locator(".rail-main").click();
    const a = await at(60, 0.2);
    const b = await at(20, 0.2);
    await drag(a, b);
    const line = (await drawings())[0];
    await page().keyboard.press("Escape");
    const m0 = await at(55, 0.35);
    const m1 = await at(25, 0.7);
    await page().keyboard.down("Shift");
    await page().mouse.click(m0.x, m0.y);
    await page().keyboard.up("Shift");
    await page().mouse.move(m1.x, m1.y);
    await page().mouse.click(m1.x, m1.y);
    await expect.poll(async () => (await state())?.measure, soon).toBe(true);
    expect((await state())?.selected).toBeNull();
    await snapshot(page(), "drawings-measure");
    // on the trend line: the press clears the measurement and selects nothing
    const on = mid(await pointOf(line.id, 0), await pointOf(line.id, 1));
    await page().mouse.click(on.x, on.y);
    const after = (await state())!;
    expect([after.measure, after.selected, after.drawings.length]).toEqual([false, null, 1]);
  });

  it("reshapes by a handle, moves by the body, and a locked drawing neither drags nor deletes", async () => {
    const [line] = await drawings();
    const p0 = await pointOf(line.id, 0);
    const p1 = await pointOf(line.id, 1);
    await page().mouse.click(...(Object.values(mid(p0, p1)) as [number, number]));
    await expect.poll(async () => (await state())?.selected, soon).toBe(line.id);
    await drag(p0, { x: p0.x, y: p0.y + 60 });
    const reshaped = (await drawings())[0];
    expect(reshaped.pts[1]).toEqual(line.pts[1]);
    expect(reshaped.pts[0].p).toBeLessThan(line.pts[0].p);
    const body = mid(await pointOf(line.id, 0), await pointOf(line.id, 1));
    await drag(body, { x: body.x, y: body.y - 40 });
    const moved = (await drawings())[0];
    expect(moved.pts[0].p - reshaped.pts[0].p).toBeCloseTo(moved.pts[1].p - reshaped.pts[1].p, 6);
    expect(moved.pts[1].p).toBeGreaterThan(reshaped.pts[1].p);
    await snapshot(page(), "drawings-toolbar");

    await page().locator('#mainwrap .drawbar button[title="Lock"]').click();
    await expect.poll(async () => (await drawings())[0]?.locked, soon).toBe(true);
    const lockedAt = mid(await pointOf(line.id, 0), await pointOf(line.id, 1));
    await drag(lockedAt, { x: lockedAt.x + 50, y: lockedAt.y + 50 });
    await page().keyboard.press("Delete");
    const locked = (await state())!;
    expect([locked.selected, locked.drawings[0].pts]).toEqual([line.id, moved.pts]);
    await page().locator('#mainwrap .drawbar button[title="Unlock"]').click();
    await expect.poll(async () => (await drawings())[0]?.locked, soon).toBe(false);
  });

  it("undoes and redoes with the keys, duplicates with Ctrl+D, ignores Ctrl+Z in a text field, disarms with Esc", async () => {
    const [line] = await drawings();
    await page().keyboard.press("Control+d");
    const dup = (await state())!;
    expect(dup.drawings.length).toBe(2);
    expect(dup.selected).toBe(dup.drawings[1].id);
    const tfMs = 60000;
    expect(dup.drawings[1].pts).toEqual(line.pts.map((pt: { t: number; p: number }) => ({ t: pt.t + 3 * tfMs, p: pt.p })));
    await page().keyboard.press("Control+z");
    expect((await drawings()).length).toBe(1);
    await page().keyboard.press("Shift+Control+z");
    expect((await drawings()).length).toBe(2);

    await page().evaluate(() => document.body.append(Object.assign(document.createElement("input"), { id: "probe-field" })));
    await page().locator("#probe-field").focus();
    await page().keyboard.press("Control+z");
    expect((await drawings()).length).toBe(2);
    await page().evaluate(() => document.getElementById("probe-field")?.remove());

    await group("Lines").locator(".rail-main").click();
    expect((await state())?.cursorOn).toBe(false);
    await page().keyboard.press("Escape");
    const idle = (await state())!;
    expect([idle.cursorOn, idle.selected]).toEqual([true, null]);
  });

  it("disarms the Lines group when clicked armed, and choosing Ray changes its icon and tip", async () => {
    const main = group("Lines").locator(".rail-main");
    await main.click();
    expect((await state())?.cursorOn).toBe(false);
    await main.click();
    expect((await state())?.cursorOn).toBe(true);
    const iconBefore = await main.innerHTML();
    await chooseItem("Lines", "Ray");
    await expect(group("Lines").getAttribute("data-tip")).resolves.toBe("Ray");
    expect(await main.innerHTML()).not.toBe(iconBefore);
    await page().keyboard.press("Escape");
    await expect(group("Lines").getAttribute("data-tip")).resolves.toBe("Ray");
  });

  it("hides every drawing on the first press of hide-all, and remove-all asks first", async () => {
    await rail("Hide / show all drawings").click();
    await expect.poll(async () => (await drawings()).map((d) => d.hidden), soon).toEqual([true, true]);
    await rail("Hide / show all drawings").click();
    await expect.poll(async () => (await drawings()).map((d) => d.hidden), soon).toEqual([false, false]);
    await rail("Remove all drawings").click();
    await expect(page().locator(".modal p").textContent()).resolves.toBe("Remove all drawings on this tab?");
    await page().locator(".modal button", { hasText: "Remove" }).click();
    await expect.poll(drawings, soon).toEqual([]);
  });

  it("draws every type, shown in one screenshot", async () => {
    const click = async (p: { x: number; y: number }) => {
      await page().mouse.move(p.x, p.y);
      await page().mouse.click(p.x, p.y);
    };
    // one point: a click; two: a drag; three: three clicks
    const make = async (groupName: string, label: string, ...points: [number, number][]) => {
      const count = (await drawings()).length;
      await chooseItem(groupName, label);
      const screen = await Promise.all(points.map((p) => at(...p)));
      if (screen.length === 2) await drag(screen[0], screen[1]);
      else for (const p of screen) await click(p);
      expect((await drawings()).length).toBe(count + 1);
    };
    await make("Lines", "Trend line", [110, 0.15], [95, 0.3]);
    await make("Lines", "Ray", [110, 0.35], [100, 0.4]);
    await make("Lines", "Extended line", [110, 0.45], [100, 0.5]);
    await make("Lines", "Horizontal line", [90, 0.1]);
    await make("Lines", "Horizontal ray", [90, 0.9]);
    await make("Lines", "Vertical line", [85, 0.5]);
    await make("Fibonacci", "Fib retracement", [80, 0.2], [65, 0.45]);
    await make("Fibonacci", "Fib extension", [80, 0.55], [72, 0.7], [64, 0.6]);
    await make("Volume", "Fixed range volume profile", [60, 0.1], [40, 0.9]);
    await make("Volume", "TPO / market profile", [38, 0.1], [10, 0.9]);
    await make("Shapes", "Rectangle / zone", [110, 0.6], [95, 0.75]);
    await chooseItem("Shapes", "Freehand / pencil");
    const count = (await drawings()).length;
    const stroke = await at(110, 0.8);
    await page().mouse.move(stroke.x, stroke.y);
    await page().mouse.down();
    for (let step = 1; step <= 12; step++) await page().mouse.move(stroke.x + step * 8, stroke.y + Math.sin(step) * 12);
    await page().mouse.up();
    expect((await drawings()).length).toBe(count + 1);
    await make("Text", "Text label", [100, 0.95]);
    await page().keyboard.press("Escape");
    await snapshot(page(), "drawings-every-type");
    await expect.poll(async () => (await drawings()).map((d) => d.type), soon).toEqual([
      "trend", "ray", "extended", "hline", "hray", "vline", "fibret", "fibext", "frvp", "tpo", "rect", "brush", "text",
    ]);
    expect(real.pageErrors).toEqual([]);
  });

  it("opens the properties window by a double click, with a screenshot of each tab, and edits take effect", async () => {
    for (const type of ["fibret", "frvp"]) {
      const d = (await drawings()).find((x) => x.type === type)!;
      const on = type === "fibret"
        ? await page().evaluate((id) => {
          const chart = (window as unknown as Probe).__chart;
          const box = chart.chartEl.getBoundingClientRect();
          const fib = chart.ws.drawings.find((x: { id: string }) => x.id === id);
          const x = (chart.timeToX(fib.pts[0].t) + chart.timeToX(fib.pts[1].t)) / 2;
          return { x: box.left + x, y: box.top + chart.priceToY(fib.pts[0].p) };
        }, d.id)
        : mid(await pointOf(d.id, 0), await pointOf(d.id, 1));
      await page().mouse.dblclick(on.x, on.y);
      const win = page().locator(".dp").last();
      await expect.poll(() => win.locator(".dp-tab").allTextContents(), soon)
        .toEqual(type === "fibret" ? ["General", "Style", "Fibonacci", "Levels"] : ["General", "Style", "Profile"]);
      for (const tab of await win.locator(".dp-tab").allTextContents()) {
        await win.locator(".dp-tab", { hasText: tab }).click();
        await snapshot(page(), `drawings-properties-${type}-${tab.toLowerCase()}`);
      }
      if (type === "fibret") {
        await win.locator(".dp-tab", { hasText: "Fibonacci" }).click();
        await win.locator(".dp-row", { hasText: "Reverse direction" }).locator(".sw").click();
        await expect.poll(async () => (await drawings()).find((x) => x.id === d.id)?.pts, soon).toEqual([d.pts[1], d.pts[0]]);
        await win.locator(".dp-row", { hasText: "Reverse direction" }).locator(".sw").click();
        await expect.poll(async () => (await drawings()).find((x) => x.id === d.id)?.pts, soon).toEqual(d.pts);
      }
      await win.locator("button", { hasText: "Close" }).click();
    }
  });

  it("keeps the drawings over a reload and a tab switch, not the undo history, and per symbol through the store", async () => {
    const before = await drawings();
    await expect.poll(async () => (await storedState()).tabs?.[0]?.drawings?.length, soon).toBe(before.length);
    await page().reload();
    await expect.poll(drawings, soon).toEqual(before);
    await page().keyboard.press("Control+z");
    expect(await drawings()).toEqual(before);
    await page().locator(".tab-add").click();
    await expect.poll(() => page().locator("#toolpage").isVisible(), soon).toBe(true);
    await page().locator("#tabbar .tab").first().click();
    await expect.poll(drawings, soon).toEqual(before);
    await page().keyboard.press("Control+z");
    expect(await drawings()).toEqual(before);
    await page().locator("#tabbar .tab").nth(1).locator(".tab-x").click();
    await expect.poll(() => page().locator("#tabbar .tab").count(), soon).toBe(1);

    await pickSymbol("eth/usdt", "ETHUSDT");
    expect(await drawings()).toEqual([]);
    await pickSymbol("btc/usdt", "BTCUSDT");
    await expect.poll(drawings, soon).toEqual(before);
    await expect.poll(async () => (await storedState()).tabs?.[0]?.drawStore?.ETHUSDT, soon).toEqual([]);
  });

  it("stores the toolbar dragged past the plot's left edge clamped, for the desk layout", async () => {
    const [first] = await drawings();
    await page().evaluate((id) => (window as unknown as Layer).__draw.select(id), first.id);
    await expect.poll(async () => (await state())?.toolbar, soon).toBe(true);
    const wrap = (await page().locator("#mainwrap").boundingBox())!;
    const grip = (await page().locator("#mainwrap .drawbar .tbgrip").boundingBox())!;
    const g = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 };
    await drag(g, { x: g.x - wrap.width - 200, y: g.y + 30 });
    const bar = (await page().locator("#mainwrap .drawbar").boundingBox())!;
    expect(Math.round(bar.x - wrap.x)).toBe(4);
    const stored = await page().evaluate(() => JSON.parse(localStorage.getItem("ks:tbgeom:desk") ?? "null"));
    const shown = await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const el = document.querySelector<HTMLElement>("#mainwrap .drawbar")!;
      return { right: parseFloat(el.style.right) - (chart.wrapper.clientWidth - chart.plotSize().w), top: parseFloat(el.style.top) };
    });
    expect(stored).toEqual({ ...shown, w: 0 });
    await page().keyboard.press("Escape");
  });
});

describe("drawing tools by touch and on the phone layout", () => {
  let cdp: CDPSession;
  const touch = (type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel", points: { x: number; y: number }[]) =>
    cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points.map((p, id) => ({ x: p.x, y: p.y, id })) });

  it("selects with a tap, scrolls with a 10 px move, stops on a second finger and drops a creation on cancel", async () => {
    cdp = await page().context().newCDPSession(page());
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    await page().keyboard.press("Escape");
    const line = (await drawings()).find((d) => d.type === "trend")!;
    const on = mid(await pointOf(line.id, 0), await pointOf(line.id, 1));
    await touch("touchStart", [on]);
    await touch("touchEnd", []);
    await expect.poll(async () => (await state())?.selected, soon).toBe(line.id);

    const range = () => page().evaluate(() => (window as unknown as Probe).__chart.visibleRange().from as number);
    const from = await range();
    const empty = await at(5, 0.97);
    await touch("touchStart", [empty]);
    for (let step = 1; step <= 6; step++) await touch("touchMove", [{ x: empty.x + step * 20, y: empty.y }]);
    await touch("touchEnd", []);
    await expect.poll(range, soon).not.toBe(from);
    expect((await state())?.selected).toBe(line.id);

    await group("Shapes").locator(".rail-main").click();
    const a = await at(30, 0.5);
    await touch("touchStart", [a]);
    await touch("touchMove", [{ x: a.x + 30, y: a.y + 30 }]);
    expect((await state())?.creating).not.toBeNull();
    await touch("touchStart", [{ x: a.x + 30, y: a.y + 30 }, { x: a.x + 90, y: a.y + 90 }]);
    await touch("touchMove", [{ x: a.x + 60, y: a.y + 60 }, { x: a.x + 120, y: a.y + 120 }]);
    await touch("touchCancel", []);
    const dropped = (await state())!;
    expect(dropped.creating).toBeNull();
    expect(dropped.drawings.filter((d) => d.type === "brush").length).toBe(1);
    await page().keyboard.press("Escape");
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
  });

  it("opens nothing on a right click on empty plot in the phone layout, and keeps the phone toolbar place apart", async () => {
    await page().setViewportSize({ width: 400, height: 800 });
    await expect.poll(() => page().evaluate(() => document.body.classList.contains("mobile")), soon).toBe(true);
    await expect.poll(async () => (await state())?.symbol, soon).toBe("BTCUSDT");
    const empty = await emptyAt(3);
    await page().mouse.click(empty.x, empty.y, { button: "right" });
    expect(await page().locator(".menu, .fwin, .modal").count()).toBe(0);
    const [first] = await drawings();
    await page().evaluate((id) => (window as unknown as Layer).__draw.select(id), first.id);
    await expect.poll(async () => (await state())?.toolbar, soon).toBe(true);
    const bar = (await page().locator("#mainwrap .drawbar").boundingBox())!;
    expect(Math.round(bar.width)).toBe(215);
    const grip = (await page().locator("#mainwrap .drawbar .tbgrip").boundingBox())!;
    await drag({ x: grip.x + 4, y: grip.y + 4 }, { x: grip.x + 4, y: grip.y + 60 });
    const phone = await page().evaluate(() => JSON.parse(localStorage.getItem("ks:tbgeom:phone") ?? "null"));
    const desk = await page().evaluate(() => JSON.parse(localStorage.getItem("ks:tbgeom:desk") ?? "null"));
    expect(phone).not.toBeNull();
    expect(phone).not.toEqual(desk);
    await snapshot(page(), "drawings-phone-toolbar");
    await page().setViewportSize({ width: 1600, height: 900 });
    expect(real.pageErrors).toEqual([]);
  });
});
