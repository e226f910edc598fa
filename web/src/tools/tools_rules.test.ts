import { describe, expect, it } from "vitest";
import { analysisProgressText, failedText, flagTint, metricRows, parseTickers, readResult, stressTint, warningsText } from "./analysis_rules";
import { progressPct, readJob } from "./job_follow";
import { allChosen, emptyScanText, flaggedNote, groupTickers, readMinVolume, readModes, readScanRow, scanProgressText, toggleMode } from "./scanner_rules";

const all = ["funding", "divergence", "volume_median"];

describe("scanner criteria", () => {
  it.each([
    [undefined, all],
    [[], all],
    [["volume_median", "funding"], ["funding", "volume_median"]],
    [["funding", "<b>x</b>", 3], ["funding"]],
    [["nothing"], all],
    ["funding", all],
  ])("stored modes %j read %j", (raw, expected) => expect(readModes(raw)).toEqual(expected));

  it.each([
    [["funding"], "funding", ["funding"]],
    [["funding", "divergence"], "funding", ["divergence"]],
    [["volume_median"], "funding", ["funding", "volume_median"]],
    [["funding"], "divergence", ["funding", "divergence"]],
  ])("%j toggled at %s gives %j", (modes, id, expected) => expect(toggleMode(modes, id)).toEqual(expected));

  it("marks All only when every criterion is chosen, and keeps a stored floor or the default", () => {
    expect([allChosen(all), allChosen(["funding", "divergence"])]).toEqual([true, false]);
    expect([readMinVolume(0), readMinVolume(20_000_000), readMinVolume(undefined), readMinVolume(-1), readMinVolume("5")]).toEqual([0, 20_000_000, 5_000_000, 5_000_000, 5_000_000]);
  });
});

const scanJob = (raw: Record<string, unknown>) => readJob(raw, "scan");

describe("scan progress", () => {
  it.each([
    [{ state: "running", progress: { done: 0, total: 0 } }, "Loading symbol list…", 0],
    [{ state: "queued" }, "Loading symbol list…", 0],
    [{ state: "running", progress: { done: 120, total: 480 }, results: [{}, {}] }, "Scanning 120/480 symbols… 2 flagged", 25],
    [{ state: "running", progress: { done: 500, total: 480 }, results: { scan: [{}] } }, "Scanning 500/480 symbols… 1 flagged", 100],
    [{ state: "cancelled", progress: { done: 10, total: 480 } }, "Cancelled", 10 / 4.8],
  ])("%j reads %s with the bar at %d %%", (raw, text, pct) => {
    const job = scanJob(raw);
    expect(scanProgressText(job)).toBe(text);
    expect(progressPct(job)).toBeCloseTo(pct);
  });

  it.each([
    [{ state: "done", progress: { done: 0, total: 0, below_filter: 2 } }, "No symbols currently meet the selected criteria. 2 scanned, 2 below the volume filter"],
    [{ state: "done", progress: { done: 480, total: 480, below_filter: 120 } }, "No symbols currently meet the selected criteria. 600 scanned, 120 below the volume filter"],
    [{ state: "done", progress: { done: 3, total: 3 } }, "No symbols currently meet the selected criteria. 3 scanned, 0 below the volume filter"],
  ])("an empty scan %j says what it looked at", (raw, text) => expect(emptyScanText(scanJob(raw))).toBe(text));

  it("notes the count, whether it is still growing and the criteria shown", () => {
    expect(flaggedNote(3, true, ["funding", "volume_median"])).toBe("3 symbol(s) flagged so far · scanning for: Funding, Volume median");
    expect(flaggedNote(1, false, ["divergence"])).toBe("1 symbol(s) flagged · scanning for: Divergence");
  });
});

describe("scan rows and the flagged group", () => {
  const row = (symbol: string, types: string[]) => readScanRow({ symbol, matched: types.map((type) => ({ type, badge: type.toUpperCase(), cls: "warn" })) });
  const rows = [row("AAAUSDT", ["funding", "divergence"]), row("BBBUSDT", ["funding"]), row("CCCUSDT", ["divergence", "funding", "volume_median"])];

  it.each([
    [["funding"], ["AAA", "BBB", "CCC"]],
    [["funding", "divergence"], ["AAA", "CCC"]],
    [["volume_median", "divergence"], ["CCC"]],
    [["volume_median", "divergence", "funding"], ["CCC"]],
  ])("a group of %j holds %j", (chosen, tickers) => expect(groupTickers(rows, chosen)).toEqual(tickers));

  it("finds no coin carrying traits that no row has together", () => {
    expect(groupTickers([row("AAAUSDT", ["funding"]), row("BBBUSDT", ["volume_median"])], ["funding", "volume_median"])).toEqual([]);
  });

  it("reads a hostile row as texts and missing numbers", () => {
    expect(readScanRow({ symbol: 5, matched: [{ type: "funding", badge: "<img src=x>", cls: "evil" }, null], funding_rate: "0.1", price: Infinity })).toEqual({
      symbol: "", matched: [{ type: "funding", badge: "<img src=x>", cls: "info" }, { type: "", badge: "", cls: "info" }],
      funding_rate: null, global_ratio: null, top_ratio: null, volume_median_ratio: null, price: null, change_pct_24h: null, volume_usd: null,
    });
  });
});

describe("analysis tickers and progress", () => {
  it.each([
    ["btcusdt,ETH  sol", ["btc", "ETH", "sol"]],
    [" ,  ,", []],
    ["PEPEUSDT\nwifUsdt\tUSDT", ["PEPE", "wif"]],
    ["usdtusdt", ["usdt"]],
  ])("the box %j sends %j", (text, tickers) => expect(parseTickers(text)).toEqual(tickers));

  it.each([
    [{ done: 0, total: 3, current: "btc" }, "Analyzing BTC (1/3)…"],
    [{ done: 2, total: 3, current: "sol" }, "Analyzing SOL (3/3)…"],
    [{ done: 3, total: 3, current: "sol" }, "Analyzing SOL (3/3)…"],
  ])("progress %j reads %s", (progress, text) => expect(analysisProgressText(readJob({ state: "running", progress }, "analysis"))).toBe(text));
});

describe("a coin card", () => {
  it.each([
    [100, "down"], [75, "down"], [74.9, "poc"], [50, "poc"], [49, "accent"], [25, "accent"], [24.9, "up"], [0, "up"],
  ])("a stress score of %d is tinted %s", (score, tint) => expect(stressTint(score)).toBe(tint));

  it.each([["red", "down"], ["yellow", "poc"], ["green", "up"], ["blue", "accent"], ["none", "dim"], ["purple", "dim"]])(
    "a %s flag is tinted %s", (color, tint) => expect(flagTint(color)).toBe(tint));

  it.each([
    [["a"], "Some fields unavailable: a"],
    [["a", "b", "c", "d"], "Some fields unavailable: a; b; c; d"],
    [["a", "b", "c", "d", "e"], "Some fields unavailable: a; b; c; d…"],
  ])("warnings %j read %s", (warnings, text) => expect(warningsText(warnings)).toBe(text));

  it("names a coin that failed by its ticker in capitals", () => {
    const result = readResult({ ticker: "pepe", flags: "none" });
    expect([result.metrics, result.flags, failedText(result)]).toEqual([null, [], "PEPE: failed to load data."]);
  });

  it.each([
    [{ ticker: "SOL", error: "not found on any venue" }, "SOL: not found on any venue"],
    [{ ticker: "btc-1", error: "invalid ticker" }, "BTC-1: invalid ticker"],
    [{ ticker: "eth", error: 7 }, "ETH: failed to load data."],
  ])("a failed coin %j says the back end's reason: %s", (raw, text) => expect(failedText(readResult(raw))).toBe(text));

  it("shows every metric, N/A for what is missing, and marks the spike and the divergence hot", () => {
    const rows = metricRows({
      market_cap: 1.5e9, fdv_mcap_ratio: 2.345, circulating_pct_of_max: 41.26, oi_market_cap_ratio: 3.3, oi_change_pct_24h: 0,
      volume_24h_median_ratio: 3.2, volume_spike_flag: true, funding_rate_8h: 0.01, annualized_funding_cost_pct: -10.95, basis_pct: 0.0456,
      global_long_short_ratio: 2.1, ratio_extreme: "high", divergence_flag: true, rsi_14: 71.04, ath: 4.5, ath_change_pct: -62.5, fdv: "1e9",
    });
    expect(rows.map((row) => [row.label, row.value, row.hot])).toEqual([
      ["Market cap", "$1.50B", false],
      ["FDV", "N/A", false],
      ["FDV / MCap", "2.35x", false],
      ["Circ. supply % of max", "41.3%", false],
      ["Open interest (USD)", "N/A", false],
      ["OI / MCap", "3.30%", false],
      ["OI change 24h", "+0.00%", false],
      ["Futures / spot volume", "N/A", false],
      ["Weekly volume median (daily, 7d)", "N/A", false],
      ["24h volume / weekly median", "3.20x (spike)", true],
      ["Funding rate (8h)", "+0.0100%", false],
      ["Funding annualized", "-10.9%", false],
      ["Funding avg (7d)", "N/A", false],
      ["Basis (mark vs index)", "+0.046%", false],
      ["Global long/short", "2.10x (24h high)", false],
      ["Top trader L/S (position)", "N/A", false],
      ["Top trader L/S (account)", "N/A", false],
      ["Taker buy/sell", "N/A", false],
      ["Crowd / smart-money divergence", "YES — retail short, top traders long", true],
      ["RSI (14, 1h)", "71.0", false],
      ["Realized vol 24h", "N/A", false],
      ["ATH", "$4.5 (-62.50%)", false],
    ]);
    expect(metricRows({}).filter((row) => row.value !== "N/A").map((row) => row.value)).toEqual(["No"]);
  });
});
