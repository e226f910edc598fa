// The chart's indicators, legends and controls against the real program: the fake exchanges give four hours of
// one-minute candles and stream BTCUSDT trades. The stored tab holds an EMA, Bollinger bands, a session and an
// anchored VWAP on the price chart and RSI, MACD and stochastic panes. Pointer scripts select a line and
// restyle it from its toolbar, move and resize the toolbar, drag the VWAP anchor, pick an anchor bar and
// re-fit a dragged price axis. Screenshots of the legends, the toolbar, the countdown and the axis labels.
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "BTCUSDT";
const script = { trades: 2400, intervalMs: 100, seed: 13 };
const real = useRealPage("legend", script);
const page = () => real.page;

const anchorBack = 60;
const indicators = (anchorTime: number) => [
  { id: "iema", type: "ema", visible: true, color: "#f0b90b", width: 1, style: 0, p: { period: 20, source: "close" } },
  { id: "ibb", type: "bb", visible: true, color: "#4c8dff", color2: "#4c8dff", width: 1, style: 0, p: { period: 20, mult: 2 } },
  { id: "ivs", type: "vwap", visible: true, color: "#b57bff", color2: "#b57bff", width: 1, style: 0, p: { mode: "session", period: "day", sigma: 1 } },
  { id: "iva", type: "vwap", visible: true, color: "#ff9f43", color2: "#ff9f43", width: 2, style: 0, p: { mode: "anchored", sigma: 1, anchorTime } },
  { id: "irsi", type: "rsi", visible: true, color: "#35c0d8", width: 1, style: 0, p: {} },
  { id: "imacd", type: "macd", visible: true, color: "#2ebd85", color2: "#f6465d", width: 1, style: 0, p: {} },
  { id: "istoch", type: "stoch", visible: true, color: "#f0b90b", color2: "#4c8dff", width: 1, style: 0, p: {} },
];
const panes = [
  { id: "pvol", kind: "volume", h: 90 },
  { id: "prsi", kind: "ind", h: 110, indId: "irsi" },
  { id: "pmacd", kind: "ind", h: 110, indId: "imacd" },
  { id: "pstoch", kind: "ind", h: 110, indId: "istoch" },
];

const state = () =>
  page().evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    if (!chart || chart.candles.length === 0) return null;
    const ind = (id: string) => chart.ws.indicators.find((i: { id: string }) => i.id === id);
    return {
      n: chart.candles.length as number,
      lines: Object.fromEntries([...chart.indicators.series].map(([id, entry]: [string, any]) => [id, entry.apis.length])) as Record<string, number>,
      widths: Object.fromEntries([...chart.indicators.series].map(([id, entry]: [string, any]) => [id, entry.apis[0].options().lineWidth])) as Record<string, number>,
      titles: chart.panes.filter((p: any) => p.cfg.kind === "ind").map((p: any) => p.title) as string[],
      legendRows: [...document.querySelectorAll("#mainwrap .mainstack .lrow[data-ind] .lname")].map((el) => el.textContent ?? ""),
      legendLine: document.querySelector("#mainwrap .legend")?.textContent ?? "",
      selInd: chart.indicators.selected as string | null,
      toolbar: !(document.querySelector("#mainwrap .dtoolbar") as HTMLElement).hidden,
      banner: document.querySelector("#mainwrap .pick-banner") !== null,
      width: ind("iema")?.width as number,
      anchor: ind("iva")?.p.anchorTime as number,
      countdown: (() => {
        const el = document.querySelector<HTMLElement>("#mainwrap .countdown");
        return el && !el.hidden ? el.querySelector(".cd-t")?.textContent ?? "" : null;
      })(),
    };
  });

// a point on an indicator's line 0 where the hit test finds that indicator and no other
const pointOn = (id: string) =>
  page().evaluate((id) => {
    const chart = (window as unknown as Probe).__chart;
    const box = chart.chartEl.getBoundingClientRect();
    const [first, last] = chart.visibleBars() as [number, number];
    for (let i = last - 3; i > first + 3; i--) {
      const x = chart.xOfBar(i);
      const y = chart.indicators.lines.yAt(id, i);
      if (x === null || y === null || y < 40 || y > chart.plotSize().h - 40 || x < 200) continue;
      if (chart.indicators.hit(x, y) === id) return { x: box.left + x, y: box.top + y, i };
    }
    return null;
  }, id);

const storedState = async () => JSON.parse((await value<string | null>(page(), "kv_get", { key: "ui:state:remote" })) ?? "{}");
const rect = (selector: string) => page().locator(selector).first().boundingBox();

async function dragBy(selector: string, dx: number, dy: number): Promise<void> {
  const box = await rect(selector);
  if (!box) throw new Error(`${selector} is not shown`);
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page().mouse.move(x, y);
  await page().mouse.down();
  for (let step = 1; step <= 5; step++) await page().mouse.move(x + (dx * step) / 5, y + (dy * step) / 5);
  await page().mouse.up();
}

describe("chart legend and indicators against the real program", () => {
  it("draws the stored indicators on the price chart and in their panes with the legends", async () => {
    await expect.poll(() => value<string[]>(page(), "watchlist"), soon).toContain(symbol);
    await expect.poll(async () => (await state())?.n ?? 0, soon).toBeGreaterThan(0);
    await storeTab(page(), { tfMin: 1 });
    await expect.poll(async () => (await state())?.n ?? 0, soon).toBeGreaterThan(anchorBack + 20);
    const candles = await page().evaluate(() => (window as unknown as Probe).__chart.candles.map((c: { time: number }) => c.time * 1000) as number[]);
    await storeTab(page(), { tfMin: 1, indicators: indicators(candles[candles.length - anchorBack]), panes });
    await expect.poll(async () => (await state())?.lines, soon).toEqual({ iema: 1, ibb: 3, ivs: 3, iva: 3 });
    await expect.poll(async () => (await state())?.titles, soon).toEqual(["RSI 14 (OB 70 / OS 30)", "MACD 12,26,9", "Stoch 14,3,3"]);
    const shown = (await state())!;
    expect(shown.legendRows.slice(0, 3)).toEqual(["EMA 20", "BB 20, 2", "VWAP 1"]);
    expect(shown.legendRows[3]).toMatch(/^VWAP 1 · from \d\d [A-Z][a-z]{2} \d\d:\d\d$/);
    // The legend line is written on a throttle, so after a reload it may come a frame after the lines.
    await expect.poll(async () => (await state())?.legendLine, soon).toContain(`${symbol} · 1m`);
    await expect.poll(async () => (await state())?.countdown, soon).toMatch(/^\d\d:\d\d$/);
    await snapshot(page(), "legend-indicators");
  });

  it("selects a line with a click and changes its width from the toolbar, kept after a reload", async () => {
    // the line may not be drawn over enough bars yet
    let at: Awaited<ReturnType<typeof pointOn>> = null;
    await expect.poll(async () => (at = await pointOn("iema")), soon).not.toBeNull();
    await page().mouse.click(at!.x, at!.y);
    await expect.poll(async () => (await state())?.selInd, soon).toBe("iema");
    expect((await state())?.toolbar).toBe(true);
    expect((await state())?.widths.iema).toBe(3);
    // a press on the toolbar is its own, whatever line runs under it
    await page().locator("#mainwrap .dtoolbar .tbtype").click();
    expect((await state())?.selInd).toBe("iema");
    await snapshot(page(), "legend-toolbar");
    await page().locator('#mainwrap .dtoolbar select[title="Line width"]').selectOption("3");
    await expect.poll(async () => (await storedState()).tabs?.[0]?.indicators?.find((i: { id: string }) => i.id === "iema")?.width, soon).toBe(3);
    await page().reload();
    await expect.poll(async () => (await state())?.widths.iema, soon).toBe(3);
    expect((await state())?.selInd).toBeNull();
  });

  it("moves the toolbar past the plot's left edge, where it stops 4 px inside, and resizes it", async () => {
    await expect.poll(async () => (await state())?.lines.iema, soon).toBe(1);
    await page().locator('#mainwrap .lrow[data-ind="iema"] .lname').click();
    await expect.poll(async () => (await state())?.toolbar, soon).toBe(true);
    const wrap = (await rect("#mainwrap"))!;
    await dragBy("#mainwrap .dtoolbar .tbgrip", -(wrap.width + 200), 30);
    const bar = (await rect("#mainwrap .dtoolbar"))!;
    expect(Math.round(bar.x - wrap.x)).toBe(4);
    const geometry = await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const el = document.querySelector<HTMLElement>("#mainwrap .dtoolbar")!;
      return {
        stored: JSON.parse(localStorage.getItem("ks:tbgeom:desk") ?? "null"),
        shownRight: parseFloat(el.style.right) - (chart.wrapper.clientWidth - chart.plotSize().w),
        shownTop: parseFloat(el.style.top),
      };
    });
    expect(geometry.stored).toEqual({ right: geometry.shownRight, top: geometry.shownTop, w: 0 });
    const before = bar.width;
    await dragBy("#mainwrap .dtoolbar .tbresize", -60, 0);
    await expect.poll(async () => JSON.parse(await page().evaluate(() => localStorage.getItem("ks:tbgeom:desk") ?? "{}")).w, soon)
      .toBe(Math.round(before) + 60);
    await page().locator('#mainwrap .dtoolbar button[title="Close"]').click();
    await expect.poll(async () => (await state())?.selInd, soon).toBeNull();
  });

  it("drags the VWAP anchor three bars left to that bar's open and picks a new anchor bar", async () => {
    await page().locator('#mainwrap .lrow[data-ind="iva"] .lname').click();
    await expect.poll(async () => (await state())?.selInd, soon).toBe("iva");
    await expect(page().locator("#mainwrap .vwap-handle").isVisible()).resolves.toBe(true);
    const measure = () =>
      page().evaluate(() => {
        const chart = (window as unknown as Probe).__chart;
        const ind = chart.ws.indicators.find((i: { id: string }) => i.id === "iva");
        const index = Math.floor(chart.logicalOf(ind.p.anchorTime));
        // a little inside the bar, clear of its edge
        return {
          dx: chart.xOfBar(index - 3) - chart.xOfBar(index) + 0.3 * chart.barSpacing(),
          want: chart.candles[index - 3].time * 1000 as number,
          bars: chart.candles.length as number,
        };
      });
    const barCount = () => page().evaluate(() => (window as unknown as Probe).__chart.candles.length as number);
    let move = await measure();
    // A new minute's bar shifts the chart by one bar; one that lands during the drag moves the drop point, so
    // the drag is measured and made again from where the anchor then is.
    for (let attempt = 0; attempt < 3; attempt++) {
      await dragBy("#mainwrap .vwap-handle", move.dx, 0);
      if ((await barCount()) === move.bars) break;
      move = await measure();
    }
    await expect.poll(async () => (await state())?.anchor, soon).toBe(move.want);

    await page().locator('#mainwrap .dtoolbar button[title="Pick a new anchor bar"]').click();
    await expect.poll(async () => (await state())?.banner, soon).toBe(true);
    await snapshot(page(), "legend-anchor-picker");
    await page().keyboard.press("Escape");
    await expect.poll(async () => (await state())?.banner, soon).toBe(false);
    expect((await state())?.anchor).toBe(move.want);

    await page().locator('#mainwrap .lrow[data-ind="iva"] .lname').click();
    await page().locator('#mainwrap .dtoolbar button[title="Pick a new anchor bar"]').click();
    await expect.poll(async () => (await state())?.banner, soon).toBe(true);
    const target = await page().evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      const box = chart.chartEl.getBoundingClientRect();
      const index = chart.candles.length - 30;
      return { x: box.left + chart.xOfBar(index) + 0.3 * chart.barSpacing(), y: box.top + chart.plotSize().h / 2, want: chart.candles[index].time * 1000 };
    });
    await page().mouse.click(target.x, target.y);
    await expect.poll(async () => (await state())?.anchor, soon).toBe(target.want);
    expect((await state())?.banner).toBe(false);
    await expect.poll(async () => (await state())?.selInd, soon).toBe("iva");
    await page().locator('#mainwrap .dtoolbar button[title="Close"]').click();
  });

  it("shows the auto-scale button once the price axis is dragged and hides it when pressed; log is off in oscillator panes", async () => {
    const chartBox = (await rect("#mainchart"))!;
    const plot = await page().evaluate(() => (window as unknown as Probe).__chart.plotSize() as { w: number; h: number });
    const axis = page().locator("#mainwrap > .sbox");
    await expect(axis.evaluate((el) => el.classList.contains("manual"))).resolves.toBe(false);
    await page().mouse.move(chartBox.x + plot.w + 20, chartBox.y + plot.h / 2);
    await page().mouse.down();
    for (let step = 1; step <= 5; step++) await page().mouse.move(chartBox.x + plot.w + 20, chartBox.y + plot.h / 2 + step * 20);
    await page().mouse.up();
    await expect.poll(() => axis.evaluate((el) => el.classList.contains("manual")), soon).toBe(true);
    await expect(axis.locator("text=A").isVisible()).resolves.toBe(true);
    await snapshot(page(), "legend-axis-countdown");
    await axis.locator("text=A").click();
    await expect.poll(() => axis.isVisible(), soon).toBe(false);

    const log = page().locator('.pane[data-kind="ind"] .sbox .sb.dis').first();
    await expect(log.getAttribute("title")).resolves.toBe("Log scale is not available for this pane (values can be negative)");
    await log.evaluate((el) => (el as HTMLElement).click());
    const mode = await page().evaluate(() => (window as unknown as Probe).__chart.panes[0].chart.priceScale("right").options().mode);
    expect(mode).toBe(0);
    expect(real.pageErrors).toEqual([]);
  });
});
