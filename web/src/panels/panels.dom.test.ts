// @vitest-environment happy-dom
// The side panels against a fake back end: what a user sees in each.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { Favourites } from "../shell/favourites";
import { shellHooks } from "../shell/hooks";
import { fetchMarkets } from "../shell/market_rows";
import { defaultState, newTab } from "../shell/ui_state";
import { SignalsPanel, noStudyText } from "./signals";
import { StatsPanel } from "./stats";
import { TapePanel } from "./tape";
import { WatchlistPanel } from "./watchlist";

type Answer = (args: Record<string, unknown>) => unknown;

function fakeInvoke(answers: Record<string, Answer>): Invoke {
  return (async (cmd: string, args: Record<string, unknown> = {}) => {
    const answer = answers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer(args);
  }) as unknown as Invoke;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = "";
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function watchRig(view: "table" | "heatmap" = "table") {
  const doc = defaultState();
  doc.tabs = [newTab("BTCUSDT"), newTab("SOLUSDT")];
  doc.active = doc.tabs[0].id;
  doc.watch.favs = ["BTCUSDT", "ETHUSDT"];
  doc.watch.view = view;
  const markets = [
    { symbol: "BTCUSDT", base: "BTC", price: 64000, change: 6, volume: 9e9, venue: "binance" },
    { symbol: "ETHUSDT", base: "ETH", price: 3000, change: 0, volume: 4e9, venue: "bybit" },
  ];
  const invoke = fakeInvoke({ list_markets: () => markets, add_symbol: () => ({}) });
  const favourites = new Favourites({ invoke, doc: () => doc, saveSoon: () => {}, refresh: () => panel.refresh() });
  const panel: WatchlistPanel = new WatchlistPanel({
    invoke, doc: () => doc, activeTab: () => doc.tabs[0], saveSoon: () => {}, favourites, onPick: () => {}, openPicker: () => {},
  });
  // the market list the page fetches at its start
  void fetchMarkets(invoke).then((rows) => panel.takeMarkets(rows));
  document.body.append(panel.el);
  panel.show();
  return { panel, doc };
}

const rowTexts = (el: HTMLElement) =>
  [...el.querySelectorAll(".watch-row:not(.watch-head)")].map((row) => [row.querySelector("b")?.textContent, row.querySelector(".watch-x") !== null]);

describe("watchlist panel", () => {
  it("lists favourites then tab symbols once, with a remove button only for favourites", async () => {
    const { panel } = watchRig();
    await settle();
    expect(rowTexts(panel.el)).toEqual([["BTC/USDT", true], ["ETH/USDT", true], ["SOL/USDT", false]]);
    // the tab-only symbol has no figures yet
    const sol = [...panel.el.querySelectorAll(".watch-row")].at(-1)!;
    expect([...sol.querySelectorAll(".mono")].map((cell) => cell.textContent)).toEqual(["—", "—", "—"]);
    (panel.el.querySelector(".watch-x") as HTMLElement).click();
    // ordered by symbol until a column is chosen
    expect(rowTexts(panel.el)).toEqual([["BTC/USDT", false], ["ETH/USDT", true], ["SOL/USDT", false]]);
  });

  it("shows the chart's live price in the active row only, the market list's elsewhere", async () => {
    const { panel } = watchRig();
    await settle();
    const price = (base: string) => [...panel.el.querySelectorAll(".watch-row")].find((row) => row.querySelector("b")?.textContent === `${base}/USDT`)
      ?.querySelector(".mono")?.textContent;
    // as the top bar writes it, at the chart's precision
    panel.setChart("BTCUSDT", 2);
    panel.setLast(59911.44);
    expect([price("BTC"), price("ETH")]).toEqual(["59911.44", "3000.0"]);
    // a price of the shown chart between two market lists, and the list again: still the chart's
    panel.setLast(60075.26);
    panel.takeMarkets([{ symbol: "BTCUSDT", base: "BTC", price: 64000, change: 6, volume: 9e9, venue: "binance", class: "crypto", name: "" }]);
    expect(price("BTC")).toBe("60075.26");
    // another symbol's chart tells nothing of the active row's price
    panel.setChart("ETHUSDT", 2);
    panel.setLast(2996.11);
    panel.refresh();
    expect([price("BTC"), price("ETH")]).toEqual(["64000.0", "—"]);
  });

  it("shows each venue's perp and spot streams, a dash where a venue has none", async () => {
    const { panel } = watchRig();
    panel.setSnap({
      streams: [
        { src: 0, symbol: "BTCUSDT", state: "live", trades: 42, reconnects: 0, backfilled: 0, note: "" },
        { src: 1, symbol: "BTCUSDT", state: "stale", trades: 3, reconnects: 2, backfilled: 1, note: "no trades 45 s" },
        { src: 10, symbol: "BTCUSDT", state: "live", trades: 7, reconnects: 0, backfilled: 0, note: "" },
      ],
      throttled: [{ exchange: "okx", throttled: true }],
    });
    const rows = [...panel.el.querySelectorAll(".hrow")].map((row) => row.textContent);
    expect(panel.el.querySelector(".watch-health-h")?.textContent).toBe("Stream health · perp / spot");
    expect(rows[0]).toBe("binance42stale");
    expect(rows[2]).toBe("okxTHROTTLED––");
    // mexc carries only its perpetual market
    expect(rows[5]).toBe("mexc7–");
    expect(panel.el.querySelector(".watch-row .dot")?.className).toBe("dot stale");
  });

  it("fills an unmeasured box with one tile minus 2 px, opaque from a 6 % change", async () => {
    const { panel, doc } = watchRig("heatmap");
    doc.watch.favs = ["BTCUSDT"];
    doc.tabs = [newTab("BTCUSDT")];
    await settle();
    panel.refresh();
    const tiles = [...panel.el.querySelectorAll<HTMLElement>(".tile")];
    expect(tiles).toHaveLength(1);
    expect([tiles[0].style.width, tiles[0].style.height]).toEqual(["298px", "398px"]);
    expect(tiles[0].style.background).toContain("rgba(46, 189, 133, 1)");
    expect(panel.el.querySelector(".watch-health")?.childElementCount).toBe(0);
  });
});

describe("watchlist heatmap tip", () => {
  it("shows the figures of the list the tiles were last laid out from", async () => {
    const { panel, doc } = watchRig("heatmap");
    doc.watch.favs = ["BTCUSDT"];
    doc.tabs = [newTab("BTCUSDT")];
    await settle();
    panel.refresh();
    const hover = () => panel.el.querySelector(".tile")!.dispatchEvent(new MouseEvent("mousemove", { clientX: 20, clientY: 20 }));
    const tipPrice = () => [...document.querySelectorAll(".heat-tip div")].find((line) => line.textContent?.startsWith("Price"))?.textContent;
    hover();
    expect(tipPrice()).toBe("Price: 64000.0");
    panel.takeMarkets([{ symbol: "BTCUSDT", base: "BTC", price: 65000, change: 6, volume: 9e9, venue: "binance", class: "crypto", name: "" }]);
    expect(document.querySelectorAll(".heat-tip")).toHaveLength(0);
    hover();
    expect(tipPrice()).toBe("Price: 65000.0");
    expect(document.querySelectorAll(".heat-tip")).toHaveLength(1);
    panel.hide();
  });
});

describe("tape panel", () => {
  it("keeps the newest 1500 trades of a 2000-trade flow and shows the filtered ones", async () => {
    const doc = defaultState();
    const tab = doc.tabs[0];
    tab.tapeMin = 50000;
    const tape = new TapePanel({ invoke: fakeInvoke({ tape_snapshot: () => [] }), activeTab: () => tab, saveSoon: () => {}, tz: () => "UTC", now: () => 60_000 });
    document.body.append(tape.el);
    tape.show();
    tape.setSymbol("BTCUSDT", 1);
    await settle();
    const trades = Array.from({ length: 2000 }, (_, index) => [index, 100, 1, index % 2, 0, index === 1999 ? 500000 : 100]);
    tape.onFlow({ symbol: "BTCUSDT", tf_min: 1, group: 1, mask: 65535, trades: trades as never, buy: 30, sell: 10 } as never);
    tape.onFlow({ symbol: "ETHUSDT", tf_min: 1, group: 1, mask: 65535, trades: trades as never } as never);
    expect(tape.buffer.trades).toHaveLength(1500);
    expect(tape.buffer.trades[0][0]).toBe(1999);
    tape.render();
    const shown = [...tape.el.querySelectorAll<HTMLElement>(".tape-rows .tape-row")].filter((row) => !row.hidden);
    expect(shown.map((row) => row.className)).toEqual(["tape-row buy big"]);
    expect(shown[0].textContent).toBe("00:00:01100.01.00bi");
    expect(tape.el.querySelector(".tape-count")?.textContent).toBe("60s  buy 30.0  sell 10.0  Δ 20.0");
  });
});

describe("tape panel's filter line", () => {
  it.each([
    ["every print under the minimum", 20000, [1500, 900], 0, "all prints below $20,000 hidden"],
    ["one print at the minimum", 20000, [1500, 20000], 1, null],
    ["no minimum", 0, [1500, 900], 2, null],
    ["no prints at all", 20000, [], 0, null],
  ])("%s", async (_name, tapeMin, values, rows, note) => {
    const tab = defaultState().tabs[0];
    tab.tapeMin = tapeMin;
    const tape = new TapePanel({ invoke: fakeInvoke({ tape_snapshot: () => [] }), activeTab: () => tab, saveSoon: () => {}, tz: () => "UTC", now: () => 60_000 });
    document.body.append(tape.el);
    tape.show();
    tape.setSymbol("ETHUSDT", 2);
    await settle();
    const trades = values.map((usd, index) => [index, 3000, usd / 3000, 1, 0, usd]);
    tape.onFlow({ symbol: "ETHUSDT", tf_min: 1, group: 1, mask: 65535, trades: trades as never, buy: 1, sell: 1 } as never);
    tape.render();
    expect([...tape.el.querySelectorAll<HTMLElement>(".tape-rows .tape-row")].filter((row) => !row.hidden)).toHaveLength(rows);
    const line = tape.el.querySelector<HTMLElement>(".tape-hidden");
    expect(line?.hidden ? null : line?.textContent).toBe(note);
  });
});

describe("market data panel", () => {
  it("writes the catalogue, and a failure as the back end's text", async () => {
    let fail = false;
    let baseline: Record<string, unknown> = { baseline_ok: true };
    const stats = new StatsPanel(fakeInvoke({
      get_stats: ({ symbol }) => {
        if (fail) throw "invalid symbol";
        return {
          ...baseline,
          symbol, ts: 0, stress: { score: 40, label: "calm", components: [] }, narrative: [{ tone: "bull", text: "<b>bid</b>" }],
          rows: [{ key: "fund", label: "Funding", value: 0.05, unit: "%", tag: "EXACT", note: "binance" }, { key: "chg24", label: "24h", value: -1.5, unit: "%", tag: "", note: "" }],
        };
      },
    }), () => "UTC");
    document.body.append(stats.el);
    stats.show();
    stats.setSymbol("BTCUSDT");
    await settle();
    expect([...stats.el.querySelectorAll(".stats-row")].map((row) => row.textContent)).toEqual(["Funding0.0500%EXACT", "24h-1.50%"]);
    expect([...stats.el.querySelectorAll(".stats-row .mono")].map((cell) => cell.className)).toEqual(["mono ", "mono down"]);
    // outside text stays text
    expect(stats.el.querySelector(".narr")?.textContent).toBe("<b>bid</b>");
    expect(stats.el.querySelector(".stats-warn")).toBeNull();
    // The warning names the back end's cause of a missing baseline.
    baseline = { baseline_ok: false, baseline_error: "CoinGecko unreachable (Could not resolve host: api.coingecko.com)" };
    stats.setSymbol("ETHUSDT");
    await settle();
    expect(stats.el.querySelector(".stats-warn")?.textContent).toBe(
      "CoinGecko baseline unavailable (CoinGecko unreachable (Could not resolve host: api.coingecko.com)) — APPROX rows show n/a and will retry (cached daily once fetched).",
    );
    fail = true;
    stats.setSymbol("NOPEUSDT");
    await settle();
    expect(stats.el.querySelector(".stats-body")?.textContent).toBe("Stats unavailable: invalid symbol");
  });
});

describe("signals panel", () => {
  it("asks for the study on a chart without it, and says when there is nothing yet", () => {
    const panel = new SignalsPanel(() => 0);
    const tab = newTab("BTCUSDT");
    const view = { tab, tfMs: 60_000, precision: 1, lastPrice: 100, candles: [], logicalOf: () => 0, visibleRange: () => null, setRange: () => {}, layerOf: () => undefined };
    shellHooks.getView = () => view as never;
    panel.show();
    expect(panel.el.textContent).toBe(noStudyText);
    tab.signals = true;
    panel.render();
    expect(panel.el.querySelector(".sigp-empty")?.textContent).toBe("No signals yet.");
    expect(panel.el.querySelector(".sigp-head")?.textContent).toBe("SignalSidePriceDist ▲AgeTStr");
    shellHooks.getView = undefined;
  });
});
