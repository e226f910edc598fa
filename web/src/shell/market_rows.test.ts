import { describe, expect, it } from "vitest";
import { applyCaps, capBase, changeText, pickerRows, priceText, readMarkets, typedSymbol, type MarketRow } from "./market_rows";
import { noteSymbolClasses, symbolDisplayName } from "./symbols";

const row = (symbol: string, volume: number, extra: Partial<MarketRow> = {}): MarketRow => ({
  symbol, base: symbol.replace(/USDT$/, ""), venue: "binance", class: "crypto", price: 1, change: 0, volume, name: "", ...extra,
});

const rows = [
  row("BTCUSDT", 900, { mcap: 2e12, change: 1 }),
  row("ETHUSDT", 800, { mcap: 4e11, change: -2 }),
  row("PEPEUSDT", 50, { change: 9 }),
  row("XAUUSDT", 300, { class: "commodity", name: "Gold", change: 0.5 }),
  row("DOGEUSDT", 10, { mcap: 3e10, change: -5 }),
];
const symbols = (list: MarketRow[]) => list.map((entry) => entry.symbol);
const pick = (query: string, sort = "vol_desc", category = "all", favourites = new Set<string>()) =>
  symbols(pickerRows(rows, { query, sort, category, favourites }));

describe("market rows", () => {
  it("reads the back end's list, dropping entries without a symbol", () => {
    const read = readMarkets([
      { symbol: "BTCUSDT", base: "BTC", price: 100, change: 1.5, volume: 2e9, trades: 5, venue: "binance" },
      { symbol: "XAUUSDT", price: "x", class: "commodity", venue: "bybit" },
      { base: "NOPE" }, null, "text",
    ]);
    expect(read).toEqual([
      { symbol: "BTCUSDT", base: "BTC", venue: "binance", class: "crypto", price: 100, change: 1.5, volume: 2e9, trades: 5, name: "" },
      { symbol: "XAUUSDT", base: "XAU", venue: "bybit", class: "commodity", price: 0, change: 0, volume: 0, name: "" },
    ]);
    expect(readMarkets({ not: "a list" })).toEqual([]);
  });

  it.each([["1000PEPE", "PEPE"], ["1MBABYDOGE", "BABYDOGE"], ["10000SATS", "SATS"], ["1000000MOG", "MOG"], ["1INCH", "1INCH"], ["btc", "BTC"], ["1000", "1000"]])(
    "the base %s looks up the cap of %s", (base, coin) => expect(capBase(base)).toBe(coin));

  it("puts caps on crypto rows only and keeps a row's last cap when the map lacks it", () => {
    const list = [row("1000PEPEUSDT", 1, { base: "1000PEPE" }), row("XAUUSDT", 1, { class: "commodity" }), row("OLDUSDT", 1)];
    applyCaps(list, { PEPE: 5e9, XAU: 1e13 }, new Map([["OLDUSDT", 7]]));
    expect(list.map((entry) => entry.mcap)).toEqual([5e9, undefined, 7]);
  });

  it("finds symbols, bases and names, and prefers bases that begin with the query", () => {
    expect(pick("eth/usdt")).toEqual(["ETHUSDT"]);
    expect(pick(" gold ")).toEqual(["XAUUSDT"]);
    expect(pick("xyz")).toEqual([]);
    // both contain "E"; the bases beginning with it come first
    expect(pick("e")).toEqual(["ETHUSDT", "PEPEUSDT", "DOGEUSDT"]);
    expect(pick("", "vol_desc", "commodity")).toEqual(["XAUUSDT"]);
    expect(pick("", "vol_desc", "crypto")).toEqual(["BTCUSDT", "ETHUSDT", "PEPEUSDT", "DOGEUSDT"]);
  });

  it.each([
    ["vol_desc", ["BTCUSDT", "ETHUSDT", "XAUUSDT", "PEPEUSDT", "DOGEUSDT"]],
    ["vol_asc", ["DOGEUSDT", "PEPEUSDT", "XAUUSDT", "ETHUSDT", "BTCUSDT"]],
    ["mc_desc", ["BTCUSDT", "ETHUSDT", "DOGEUSDT", "PEPEUSDT", "XAUUSDT"]],
    ["mc_asc", ["DOGEUSDT", "ETHUSDT", "BTCUSDT", "PEPEUSDT", "XAUUSDT"]],
    ["ch_desc", ["PEPEUSDT", "BTCUSDT", "XAUUSDT", "ETHUSDT", "DOGEUSDT"]],
    ["ch_asc", ["DOGEUSDT", "ETHUSDT", "XAUUSDT", "BTCUSDT", "PEPEUSDT"]],
  ])("orders by %s with missing caps last", (sort, order) => {
    expect(pick("", sort)).toEqual(order);
  });

  it.each(["vol_desc", "vol_asc", "mc_desc", "mc_asc", "ch_desc", "ch_asc"])("keeps a low-volume favourite first in %s", (sort) => {
    expect(pick("", sort, "all", new Set(["DOGEUSDT"]))[0]).toBe("DOGEUSDT");
    expect(pick("", sort, "all", new Set(["XAUUSDT"]))[0]).toBe("XAUUSDT");
  });

  it.each([["xyz", "XYZUSDT"], ["eth/usdc", "ETHUSDC"], ["btcusd", "BTCUSD"], ["abcbusd", "ABCBUSD"], [" sol ", "SOLUSDT"]])(
    "Enter without rows picks %j as %s", (text, symbol) => expect(typedSymbol(text)).toBe(symbol));

  it.each([[64000.123, "64000.1"], [1000, "1000.0"], [12.34567, "12.346"], [1, "1.000"], [0.000123456, "0.000123"], [0.5, "0.500"]])(
    "writes the price %s as %s", (price, text) => expect(priceText(price)).toBe(text));

  it("signs changes", () => {
    expect([changeText(0), changeText(1.234), changeText(-0.5)]).toEqual(["+0.00%", "+1.23%", "-0.50%"]);
  });
});

describe("symbol classes", () => {
  it("names non-crypto underlyings once their class is known, crypto never", () => {
    expect(symbolDisplayName("XAUUSDT")).toBe("");
    expect(noteSymbolClasses([{ symbol: "XAUUSDT", class: "commodity" }, { symbol: "BTCUSDT" }])).toBe(true);
    expect(noteSymbolClasses([{ symbol: "XAUUSDT", class: "commodity" }])).toBe(false);
    expect(symbolDisplayName("XAUUSDT")).toBe("Gold");
    expect(symbolDisplayName("BTCUSDT")).toBe("");
    noteSymbolClasses([{ symbol: "ZZZUSDT", class: "stock" }]);
    expect(symbolDisplayName("ZZZUSDT")).toBe("");
  });
});
