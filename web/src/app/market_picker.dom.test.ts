// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { Favourites } from "../shell/favourites";
import { openMarketPicker } from "./market_picker";
import { defaultState } from "../shell/ui_state";

const markets = [
  { symbol: "BTCUSDT", base: "BTC", price: 64000, change: 1, volume: 9e9 },
  { symbol: "ETHUSDT", base: "ETH", price: 3000, change: -1, volume: 4e9 },
  { symbol: "XAUUSDT", base: "XAU", price: 2400, change: 0.2, volume: 1e8, class: "commodity" },
];

function open(listMarkets: () => unknown) {
  const invoke = (async (cmd: string) => {
    if (cmd === "list_markets") return listMarkets();
    if (cmd === "market_caps") return { BTC: 1.2e12 };
    throw `Command ${cmd} not found`;
  }) as unknown as Invoke;
  const doc = defaultState();
  doc.watch.favs = [];
  const picked: string[] = [];
  openMarketPicker({ invoke, favourites: new Favourites({ invoke, doc: () => doc, saveSoon: () => {}, refresh: () => {} }) }, "BTCUSDT", (symbol) => picked.push(symbol));
  const field = document.querySelector<HTMLInputElement>(".mp-search")!;
  const type = (text: string) => {
    field.value = text;
    field.dispatchEvent(new Event("input"));
  };
  const key = (name: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  const rows = () => [...document.querySelectorAll(".mp-list .mp-row b")].map((el) => el.textContent);
  return { picked, type, key, rows, footer: () => document.querySelector(".mp-foot")?.textContent };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.body.innerHTML = '<div id="modal-root"></div>';
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("market picker", () => {
  it("filters as the user types, names underlyings, and picks the selected row by keyboard", async () => {
    const picker = open(() => markets);
    await vi.advanceTimersByTimeAsync(0);
    expect(picker.rows()).toEqual(["btc/usdt", "eth/usdt", "xau/usdt"]);
    expect(picker.footer()).toBe("3 of 3 shown");
    picker.type("gold");
    expect(picker.rows()).toEqual(["xau/usdt"]);
    expect(document.querySelector(".mp-sym small")?.textContent).toBe("Gold");
    expect(picker.footer()).toBe("1 of 1 shown (3 markets)");
    picker.type("");
    picker.key("ArrowDown");
    picker.key("Enter");
    expect(picker.picked).toEqual(["ETHUSDT"]);
    expect(document.querySelector(".mpicker")).toBeNull();
  });

  it("stays usable without a market list: the footer says why and Enter picks the typed coin", async () => {
    const picker = open(() => Promise.reject("market list unavailable (network / rate limit)"));
    await vi.advanceTimersByTimeAsync(0);
    expect(picker.footer()).toBe("Could not load markets: market list unavailable (network / rate limit)");
    picker.type("xyz");
    picker.key("Enter");
    expect(picker.picked).toEqual(["XYZUSDT"]);
  });

  it("closes on Escape and stops reloading", async () => {
    let loads = 0;
    const picker = open(() => (loads++, markets));
    await vi.advanceTimersByTimeAsync(6000);
    expect(loads).toBe(2);
    picker.key("Escape");
    expect(document.querySelector(".mpicker")).toBeNull();
    await vi.advanceTimersByTimeAsync(12000);
    expect(loads).toBe(2);
    expect(picker.picked).toEqual([]);
  });
});
