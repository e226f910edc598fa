// @vitest-environment happy-dom
// The scanner and analysis pages against a scripted back end, on the test's clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost } from "../overview/fake_host.testing";
import { analysisPage } from "./analysis_page";
import { pageTimers } from "./job_follow";
import { scannerPage } from "./scanner_page";
import type { ToolDeps } from "./tool_deps";

const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const button = (root: ParentNode, label: string) => [...root.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLButtonElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval"] });
  document.body.innerHTML = "";
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function bench(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const fake = fakeHost(answers);
  const opened: string[][] = [];
  const charts: string[] = [];
  const saves = vi.fn();
  const deps: ToolDeps = {
    invoke: fake.host.api.invoke, listen: fake.host.listen, timers: pageTimers, saveSoon: saves,
    openAnalysis: (tickers) => opened.push(tickers), openChart: (symbol) => charts.push(symbol),
  };
  return { ...fake, deps, opened, charts, saves };
}

const badge = (type: string) => ({ type, badge: type.toUpperCase(), cls: type === "funding" ? "down" : "info" });
const row = (symbol: string, types: string[], extra: Record<string, unknown> = {}) => ({
  symbol, matched: types.map(badge), funding_rate: 0.0005, global_ratio: 2.5, top_ratio: 0.8, volume_median_ratio: 4, price: 1.23, change_pct_24h: -3.2, volume_usd: 9e6, ...extra,
});

describe("scanner page", () => {
  it("keeps the last criterion, chooses all with All and stores every change", () => {
    const tool: Record<string, unknown> = { modes: ["funding"], minVol: 1_000_000 };
    const { deps, saves } = bench({});
    const page = scannerPage(tool, deps);
    const chosen = () => texts(page.el, ".tp-modes .tp-chip.on");
    button(page.el, "Funding").click();
    expect(chosen()).toEqual(["Funding"]);
    expect(saves).toHaveBeenCalledTimes(1);
    button(page.el, "All").click();
    expect(chosen()).toEqual(["Funding", "Divergence", "Volume median", "All"]);
    button(page.el, "$20M+").click();
    expect(tool).toEqual({ modes: ["funding", "divergence", "volume_median"], minVol: 20_000_000 });
  });

  it("runs a scan from loading to the final table and analyses a group", async () => {
    let reply: Record<string, unknown> = { state: "running", progress: { done: 0, total: 0 } };
    const { deps, called, push, opened } = bench({ tool_scan_start: () => ({ job_id: "s1" }), tool_job_get: () => reply });
    const page = scannerPage({}, deps);
    button(page.el, "Scan market").click();
    expect(page.el.querySelector(".tp-progress-text")?.textContent).toBe("Loading symbol list…");
    await settle();
    expect(called("tool_scan_start")[0]!.args).toEqual({ modes: ["funding", "divergence", "volume_median"], minVolume: 5_000_000 });
    expect(button(page.el, "Scan market").closest("button")!.disabled).toBe(true);
    expect(button(page.el, "Cancel").hidden).toBe(false);
    reply = { state: "running", progress: { done: 200, total: 400 }, params: { traits: ["funding", "divergence"] }, results: [row("AAAUSDT", ["funding"])] };
    push("job", { job_id: "s1" });
    await vi.advanceTimersByTimeAsync(250);
    expect(page.el.querySelector(".tp-progress-text")?.textContent).toBe("Scanning 200/400 symbols… 1 flagged");
    expect(texts(page.el, ".tp-note")).toEqual(["1 symbol(s) flagged so far · scanning for: Funding, Divergence"]);
    expect(page.el.textContent).not.toContain("Analyze selected group");
    reply = { state: "done", progress: { done: 400, total: 400 }, results: { scan: [row("AAAUSDT", ["funding"]), row("BBBUSDT", ["funding", "divergence"], { funding_rate: null, change_pct_24h: 0 })] } };
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.el.querySelector<HTMLElement>(".tp-progress")!.hidden).toBe(true);
    expect(texts(page.el, "tbody tr:nth-child(2) td")).toEqual(["BBB", "FUNDINGDIVERGENCE", "N/A", "2.50x", "0.80x", "4.00x", "$1.23", "+0.00%", "$9.00M", ""]);
    expect(page.el.querySelector("tbody tr td:nth-child(3)")!.className).toBe("down");
    const analyse = button(page.el, "Analyze selected group");
    expect(analyse.disabled).toBe(true);
    const group = () => page.el.querySelector(".tp-group")!;
    button(group(), "Divergence").click();
    button(page.el, "Analyze selected group").click();
    expect(opened).toEqual([["BBB"]]);
    button(group(), "Volume median").click();
    button(page.el, "Analyze selected group").click();
    expect(opened).toHaveLength(1);
    expect(texts(page.el, ".tp-note").at(-1)).toBe("No flagged coins match all the selected traits together.");
    button(page.el, "Analyze all flagged").click();
    expect(opened.at(-1)).toEqual(["AAA", "BBB"]);
    const polls = called("tool_job_get").length;
    await vi.advanceTimersByTimeAsync(6000);
    expect(called("tool_job_get")).toHaveLength(polls);
  });

  it.each([
    [{ state: "cancelled", progress: { done: 3, total: 9, below_filter: 4 } }, "Cancelled",
      "No symbols currently meet the selected criteria. 13 scanned, 4 below the volume filter"],
    [{ state: "cancelled", progress: { done: 3, total: 9 }, results: [row("AAAUSDT", ["funding"])] }, "Cancelled", "AAA"],
    [{ state: "error", error: "binance is down" }, null, "binance is down"],
    [{ state: "error" }, null, "Scan failed."],
  ])("a job ending as %j shows %s and %s", async (reply, progressText, shown) => {
    const { deps } = bench({ tool_job_get: () => reply });
    const page = scannerPage({}, deps);
    page.attach("s9");
    await settle();
    const progress = page.el.querySelector<HTMLElement>(".tp-progress")!;
    expect(progress.hidden ? null : progress.querySelector(".tp-progress-text")!.textContent).toBe(progressText);
    expect(page.el.querySelector(".tp-out")!.textContent).toContain(shown);
  });

  it("shows a refused start in an error card and lets the user try again", async () => {
    const { deps } = bench({ tool_scan_start: () => { throw "another scan is running (s1); wait for it or cancel it"; } });
    const page = scannerPage({}, deps);
    button(page.el, "Scan market").click();
    await settle();
    expect(texts(page.el, ".tp-error")).toEqual(["another scan is running (s1); wait for it or cancel it"]);
    expect(page.el.querySelector<HTMLElement>(".tp-progress")!.hidden).toBe(true);
    expect(button(page.el, "Scan market").disabled).toBe(false);
  });
});

const metrics = (extra: Record<string, unknown> = {}) => ({ price: 2.5, price_change_pct_24h: 1.5, futures_volume_usd: 5e7, composite_score: 80, composite_label: "crowded", ...extra });

describe("analysis page", () => {
  it("sends the box's tickers, rewrites the box and adds cards as results come", async () => {
    let reply: Record<string, unknown> = { state: "running", progress: { done: 0, total: 3, current: "btc" } };
    const tool: Record<string, unknown> = { tickers: "btcusdt,ETH  sol" };
    const { deps, called, push } = bench({ tool_analysis_start: () => ({ job_id: "a1" }), tool_job_get: () => reply, tool_job_cancel: () => null });
    const page = analysisPage(tool, deps);
    const box = page.el.querySelector("input")!;
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true }));
    await settle();
    expect(called("tool_analysis_start")[0]!.args).toEqual({ tickers: ["btc", "ETH", "sol"] });
    expect([box.value, tool.tickers]).toEqual(["btc, ETH, sol", "btc, ETH, sol"]);
    expect(page.el.querySelector(".tp-progress-text")!.textContent).toBe("Analyzing BTC (1/3)…");
    reply = {
      state: "running", progress: { done: 3, total: 3, current: "sol" },
      results: { analysis: [
        { ticker: "BTC", symbol: "BTCUSDT", metrics: metrics({ warnings: ["a", "b", "c", "d", "e"] }), flags: [{ color: "red", text: "<b>crowded</b>" }] },
        { ticker: "eth" },
      ] },
    };
    push("job", { job_id: "a1" });
    await vi.advanceTimersByTimeAsync(100);
    expect(page.el.querySelector(".tp-progress-text")!.textContent).toBe("Analyzing SOL (3/3)…");
    expect(texts(page.el, ".tp-pill")).toEqual(["Stress score 80/100 · crowded"]);
    expect(page.el.querySelector(".tp-pill")!.className).toBe("tp-pill tint-down");
    expect(texts(page.el, ".tp-flag")).toEqual(["<b>crowded</b>"]);
    expect(page.el.querySelector(".tp-flag b")).toBeNull();
    expect(texts(page.el, ".tp-coin .tp-note")).toEqual(["Some fields unavailable: a; b; c; d…"]);
    expect(texts(page.el, ".tp-error")).toEqual(["ETH: failed to load data."]);
    reply = { ...reply, state: "done", results: [...(reply.results as { analysis: unknown[] }).analysis, { ticker: "SOL", symbol: "", metrics: metrics({ futures_volume_usd: null }) }] };
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.el.querySelectorAll(".tp-cards > *")).toHaveLength(3);
    const chart = [...page.el.querySelectorAll<HTMLButtonElement>(".tp-coin button")].at(-1)!;
    expect([chart.disabled, chart.title]).toEqual([true, "No USDT perpetual found for this ticker"]);
    expect(page.el.querySelector<HTMLElement>(".tp-progress")!.hidden).toBe(true);
    expect(button(page.el, "Cancel").hidden).toBe(true);
  });

  it("cancels a running job before starting the next, and ignores a box without tickers", async () => {
    const { deps, calls } = bench({
      tool_analysis_start: () => ({ job_id: `a${calls.filter((call) => call.cmd === "tool_analysis_start").length}` }),
      tool_job_get: () => ({ state: "running", progress: { done: 0, total: 1, current: "x" } }),
      tool_job_cancel: () => { throw "no job"; },
    });
    const page = analysisPage({}, deps);
    page.run(["pepeUSDT"]);
    await settle();
    page.run(["  ", "usdt"]);
    page.run(["wif"]);
    await settle();
    expect(calls.map((call) => [call.cmd, call.args])).toEqual([
      ["tool_analysis_start", { tickers: ["pepe"] }],
      ["tool_job_get", { jobId: "a1" }],
      ["tool_job_cancel", { jobId: "a1" }],
      ["tool_analysis_start", { tickers: ["wif"] }],
      ["tool_job_get", { jobId: "a2" }],
    ]);
  });

  it("shows a refused start as an error card", async () => {
    const { deps } = bench({ tool_analysis_start: () => { throw "at most 20 tickers per analysis"; } });
    const page = analysisPage({ tickers: "a b" }, deps);
    button(page.el, "Analyze").click();
    await settle();
    expect(texts(page.el, ".tp-error")).toEqual(["at most 20 tickers per analysis"]);
    expect(button(page.el, "Analyze").disabled).toBe(false);
  });
});
