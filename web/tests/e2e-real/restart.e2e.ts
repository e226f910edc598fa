// The page stays open while the real program stops and starts again on the same folder and port: the status
// bar says the back end is unreachable while it is down and shows the live streams once it is back; a venue
// whose REST takes requests and never answers leaves the chart on the stored candles, which fill in once the
// venue answers, with no tab switch; and the footprint's history note follows what the store holds, not the
// time this run started. Each state leaves a screenshot under test-results/e2e.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import type { Probe } from "../e2e/chart_probe";
import { overlayTexts, recordOverlayTexts } from "../e2e/overlay_probe";
import { footprintNotes } from "../../src/chart/footprint_notes";
import { unreachableText } from "../../src/shell/status_bar";
import { startKestrune } from "./kestrune";
import { linkUp, pushedEvents, sentCommands, value, waitForLink } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { changeStore } from "./trade_store";

const symbol = "BTCUSDT";
// Trades on every stream for longer than the file runs, so that the streams are live again after the restart.
const script = { trades: 20_000, intervalMs: 25, seed: 5 };
const real = useRealPage("restart", script, [recordOverlayTexts]);
const store = () => join(real.dir, "tallowmere.db");

const allLive = /streams (\d+)\/\1 live/;
const statusBar = () => real.page.locator("#statusbar").innerText();
const chartState = () =>
  real.page.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    return {
      candles: (chart?.candles.length ?? 0) as number,
      partial: chart?.partialCandles as boolean | undefined,
      message: document.querySelector<HTMLElement>("#mainwrap .overlay-msg")?.textContent ?? "",
    };
  });

const minuteMs = 60_000;
// Held while the program is down: five minutes of Binance perpetual prints alone (as tick history loads
// them), then five minutes of Bybit's perpetual beside them, as the live streams of an earlier run store them.
const heldFrom = Math.floor(Date.now() / minuteMs) * minuteMs - 20 * minuteMs;
const venuesFrom = heldFrom + 5 * minuteMs;

function heldTradesSql(): string {
  const rows = (src: number, from: number, seconds: number, firstId: number) =>
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${seconds - 1}) ` +
    `INSERT INTO trades(ts, src, sym, px, sz, side, id) SELECT ${from} + i * 1000, ${src}, '${symbol}', ` +
    `60000 + (i % 9) * 0.5, 0.01 + (i % 4) * 0.01, i % 2, ${firstId} + i FROM n;`;
  return rows(0, heldFrom, 600, 9_000_000_000_000) + rows(2, venuesFrom, 300, 9_000_000_000_000);
}

describe("the page across a restart of the program", () => {
  it("says the back end is unreachable within 5 s of the program stopping, and shows the live streams once it is back", async () => {
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    await expect.poll(statusBar, soon).toMatch(allLive);
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(0);

    const first = real.run!;
    // SIGTERM ends it within the grace period; a sanitizer build may end with its own code.
    expect(await first.child.stop()).not.toBe("SIGKILL");
    const stopped = Date.now();
    await expect.poll(statusBar, { timeout: 5_000, interval: 100 }).toContain(unreachableText);
    expect(Date.now() - stopped).toBeLessThan(5_000);
    expect(await statusBar()).not.toMatch(/streams/);
    // The clock goes on while the link is down.
    const clock = await real.page.locator("#statusbar .mono").innerText();
    await expect.poll(() => real.page.locator("#statusbar .mono").innerText(), soon).not.toBe(clock);
    await snapshot(real.page, "restart-unreachable");

    changeStore(store(), heldTradesSql());
    real.run = await startKestrune({ dataDir: real.dir, port: first.port, netOverrides: real.fakes!.netOverrides });
    await expect.poll(() => linkUp(real.page), soon).toBe(true);
    await expect.poll(statusBar, soon).toMatch(allLive);
    expect(await statusBar()).not.toContain(unreachableText);
    await snapshot(real.page, "restart-live-again");
  });

  it("shows the stored candles while the venue's REST hangs, before its request would give up, and its fill once it answers, with no tab switch", async () => {
    // Nothing counts as fetched from the venue any more, so the chart's first page needs a fill from it.
    changeStore(store(), "DELETE FROM candle_ranges;");
    await real.fakes!.fault("rest_hang", "binance");
    await real.page.reload();
    await waitForLink(real.page, soon.timeout);
    await expect.poll(async () => (await sentCommands(real.page, "candles")).filter((call) => call.answeredAt !== undefined).length, soon)
      .toBeGreaterThan(0);
    const [asked] = await sentCommands(real.page, "candles");
    expect(asked.ok).toBe(true);
    // The program answers from the store once the venue has not answered for 1.5 s; its request gives up at 15 s.
    expect(asked.answeredAt! - asked.sentAt).toBeLessThan(10_000);
    await expect.poll(async () => (await chartState()).candles, soon).toBeGreaterThan(0);
    const shown = await chartState();
    expect(shown.partial).toBe(true);
    expect(shown.message).toBe("");
    await snapshot(real.page, "restart-rest-hangs-stored-candles");

    await real.fakes!.fault("rest_answer", "binance");
    await expect.poll(async () => (await pushedEvents(real.page, "candles-filled")).length, soon).toBeGreaterThan(0);
    const [filled] = await pushedEvents(real.page, "candles-filled");
    expect(filled.payload).toMatchObject({ symbol });
    // The chart asks again by itself and now holds a whole page.
    await expect.poll(async () => (await sentCommands(real.page, "candles")).length, soon).toBeGreaterThan(1);
    // The reload replaces the chart's view, and between the two there is none: wait for the new one's candles too.
    await expect.poll(async () => {
      const state = await chartState();
      return !state.partial && state.candles >= shown.candles;
    }, soon).toBe(true);
    expect((await chartState()).message).toBe("");
    await snapshot(real.page, "restart-rest-answered");
  });

  it("names where the stored multi-venue bars begin in the footprint's note, not the time of the restart", async () => {
    const info = await value<{ buffer_start: number; live_start: number }>(real.page, "buffer_info", { symbol });
    expect(info.buffer_start).toBe(heldFrom);
    expect(info.live_start).toBe(venuesFrom);
    await real.page.evaluate(() => {
      const chart = (window as unknown as Probe).__chart;
      chart.ws.mode = "footprint";
      chart.fpMode.applyMode();
    });
    const [note] = footprintNotes({ historyMsg: "", liveStart: venuesFrom, bufferStart: heldFrom, anyCells: true, err: "", fetching: false, top: 0 });
    await expect.poll(() => overlayTexts(real.page), soon).toContain(note.text);
    expect((await overlayTexts(real.page)).filter((text) => text.includes("Binance perp prints only"))).toEqual([note.text]);
    await snapshot(real.page, "restart-footprint-note");
    expect(real.pageErrors).toEqual([]);
  });
});
