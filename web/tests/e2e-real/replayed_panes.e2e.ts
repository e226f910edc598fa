// A replay of a symbol's stored trades against the real program: once the fake exchanges' short script has
// ended, nothing asks for the panes' data any more; the symbol taken off and added again replays its stored
// trades, and the page asks again for every pane's series and the main chart's CVD line.
import { describe, expect, it } from "vitest";
import type { Probe } from "../e2e/chart_probe";
import { command, pushedEvents, sentCommands, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { storeTab } from "./stored_tab";

const symbol = "BTCUSDT";
// about 30 s of trades on every stream, over before the test asks for the replay
const script = { trades: 300, intervalMs: 100, seed: 17 };
const real = useRealPage("replayed_panes", script);
const page = () => real.page;

const panes = [
  { id: "pvol", kind: "volume", h: 90 },
  { id: "pcvd", kind: "cvd", h: 120 },
  { id: "pdelta", kind: "delta", h: 90, o: { deltaSrc: "ticks" } },
  { id: "poi", kind: "oi", h: 90 },
  { id: "pfund", kind: "funding", h: 90 },
  { id: "pnet", kind: "netpos", h: 90 },
];
const mainCvds = [{ id: "cvmain", role: "perp", mask: 21845, color: "", width: 2, values: "global", visible: true, ownScale: false, marker: true }];

// What each pane and the main chart's CVD line ask for when they build.
async function asked(): Promise<Record<string, number>> {
  const cvd = await sentCommands(page(), "cvd");
  return {
    // the CVD pane and the main chart's line ask the same; the tick delta asks from its start
    cvd: cvd.filter((call) => call.args.mode === "continuous").length,
    delta: cvd.filter((call) => call.args.mode === "manual").length,
    oi: (await sentCommands(page(), "oi_series")).length,
    funding: (await sentCommands(page(), "funding_curve")).length,
    netpos: (await sentCommands(page(), "positioning_series")).length,
  };
}

// Every stream sent its whole script, and no CVD was asked for in the last three seconds: the rebuild that
// follows the last trades, at most 1.5 s after them, is over.
async function quiet(): Promise<boolean> {
  const { trades } = (await real.fakes!.stats()) as { trades: Record<string, Record<string, Record<string, number>>> };
  const sent = Object.values(trades).flatMap((markets) => Object.values(markets).map((symbols) => symbols[symbol] ?? 0));
  const lastCvd = (await sentCommands(page(), "cvd")).at(-1)?.sentAt ?? 0;
  const now = await page().evaluate(() => performance.now());
  return sent.length > 0 && sent.every((count) => count >= script.trades) && now - lastCvd > 3000;
}

describe("a replay of stored trades", () => {
  it("builds every pane and the main chart's CVD line again", async () => {
    await storeTab(page(), { tfMin: 1, panes, mainCvds });
    await expect.poll(() => page().evaluate(() => (window as unknown as Probe).__chart.panes.length as number), soon).toBe(5);
    await expect.poll(async () => Object.values(await asked()).every((count) => count > 0), soon).toBe(true);
    await expect.poll(quiet, { timeout: 90_000, interval: 500 }).toBe(true);
    const before = await asked();
    const replays = (await pushedEvents(page(), "replayed")).length;
    expect(await command(page(), "remove_symbol", { symbol })).toMatchObject({ ok: true });
    await value(page(), "add_symbol", { symbol });
    await expect.poll(async () => (await pushedEvents(page(), "replayed")).length, soon).toBeGreaterThan(replays);
    // the CVD pane and the main chart's line each ask once; polls of the other panes may come on top
    const wanted: Record<string, number> = { cvd: 2, delta: 1, oi: 1, funding: 1, netpos: 1 };
    await expect.poll(async () => {
      const now = await asked();
      return Object.keys(wanted).filter((key) => now[key] - before[key] < wanted[key]);
    }, soon).toEqual([]);
    expect(real.pageErrors).toEqual([]);
  }, 200_000);
});
