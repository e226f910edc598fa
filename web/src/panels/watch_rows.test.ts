import { describe, expect, it } from "vitest";
import type { MarketRow } from "../shell/market_rows";
import { healthCell, layoutTiles, listedSymbols, nextWatchSort, orderWatch, symbolStatus, tileColour, tileFontPx, type HealthStream } from "./watch_rows";

const market = (symbol: string, change: number, volume: number): MarketRow =>
  ({ symbol, base: symbol, venue: "binance", class: "crypto", price: 1, change, volume, name: "" });

describe("watchlist", () => {
  it("lists a favourite that is also a tab's symbol once, favourites first", () => {
    expect(listedSymbols(["ETHUSDT", "BTCUSDT"], ["BTCUSDT", "SOLUSDT", "SOLUSDT"])).toEqual(["ETHUSDT", "BTCUSDT", "SOLUSDT"]);
  });

  it("sorts a figure column descending first and a second click ascending; symbols ascending first", () => {
    const markets = new Map([["AUSDT", market("AUSDT", 1, 5)], ["BUSDT", market("BUSDT", 3, 1)]]);
    const symbols = ["AUSDT", "BUSDT", "CUSDT"];
    let sort = nextWatchSort({ key: "symbol", ascending: true }, "change");
    expect(sort).toEqual({ key: "change", ascending: false });
    expect(orderWatch(symbols, markets, sort)).toEqual(["BUSDT", "AUSDT", "CUSDT"]);
    sort = nextWatchSort(sort, "change");
    expect(orderWatch(symbols, markets, sort)).toEqual(["CUSDT", "AUSDT", "BUSDT"]);
    sort = nextWatchSort(sort, "symbol");
    expect(orderWatch(["CUSDT", "AUSDT", "BUSDT"], markets, sort)).toEqual(["AUSDT", "BUSDT", "CUSDT"]);
  });

  const stream = (symbol: string, src: number, state: string): HealthStream =>
    ({ symbol, src, state, trades: 12, reconnects: 1, backfilled: 3, note: state === "stale" ? "no trades 45 s" : "" });

  it.each([
    [["live", "stale"], "stale"], [["live", "backfilling"], "reconnecting"], [["connecting"], "reconnecting"],
    [["live", "unsupported"], "live"], [[], "connecting"],
  ])("streams %j make the status %s", (states, status) => {
    expect(symbolStatus(states.map((state, src) => stream("BTCUSDT", src, state)), "BTCUSDT")).toBe(status);
  });

  it("shows a stream's trades when live, its state else, and nothing for a source without one", () => {
    const streams = [stream("BTCUSDT", 0, "live"), stream("BTCUSDT", 2, "stale"), stream("ETHUSDT", 1, "live")];
    expect(healthCell(streams, "BTCUSDT", 0)).toEqual({ text: "12", state: "live", tip: "live\ntrades 12 · reconnects 1 · backfilled 3" });
    expect(healthCell(streams, "BTCUSDT", 2)?.tip).toBe("stale — no trades 45 s\ntrades 12 · reconnects 1 · backfilled 3");
    // a venue with only its perpetual stream
    expect(healthCell(streams, "BTCUSDT", 1)).toBeNull();
  });

  it.each([[6, 1], [9, 1], [0, 0.25], [-3, 0.75]])("a change of %s%% gives a tile alpha %s", (change, alpha) => {
    expect(tileColour(change)).toBe(change >= 0 ? `rgba(46, 189, 133, ${alpha})` : `rgba(246, 70, 93, ${alpha})`);
  });

  it("fills the box with one tile, and splits heavier tiles off along the longer side", () => {
    const box = { x: 0, y: 0, w: 300, h: 400 };
    expect(layoutTiles([{ item: "a", weight: 5 }], box)).toEqual([{ item: "a", rect: box }]);
    const tiles = layoutTiles([{ item: "a", weight: 6 }, { item: "b", weight: 3 }, { item: "c", weight: 1 }], { x: 0, y: 0, w: 400, h: 200 });
    expect(tiles.map((tile) => [tile.item, tile.rect])).toEqual([
      ["a", { x: 0, y: 0, w: 240, h: 200 }], ["b", { x: 240, y: 0, w: 160, h: 150 }], ["c", { x: 240, y: 150, w: 160, h: 50 }],
    ]);
    const area = tiles.reduce((sum, tile) => sum + tile.rect.w * tile.rect.h, 0);
    expect(area).toBeCloseTo(400 * 200, 6);
    expect([tileFontPx(300, 400), tileFontPx(30, 40), tileFontPx(120, 90)]).toEqual([22, 11, 15]);
  });
});
