// @vitest-environment happy-dom
// The analyzer page against a scripted back end: settings, starting and following a run, the run list, the
// views of a run, the detail of a move, export, and hostile data.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost } from "../overview/fake_host.testing";
import { typedInvoke } from "../transport/api";
import type { Tab } from "../shell/ui_state";
import { analyzerPage } from "./analyzer_page";
import { hostileCoin, hostileRun, sampleRun, summaryOf } from "./analyzer_fixture.testing";

const now = Date.UTC(2026, 11, 19, 12, 0);
const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const button = (root: ParentNode, label: string) => [...root.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLButtonElement | undefined;
const click = async (root: ParentNode, label: string) => {
  const found = button(root, label);
  if (!found) throw new Error(`no button ${label}: ${texts(root, "button").join(", ")}`);
  found.click();
  await settle();
};

type Answer = (args: Record<string, unknown>) => unknown;

function setup(answers: Record<string, Answer> = {}, { tool = {} as Record<string, unknown>, isDesktop = false, tabs = [] as Tab[] } = {}) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const listeners: Array<(payload: unknown) => void> = [];
  const toasts: Array<[string, number]> = [];
  const downloads: Array<[string, string, string]> = [];
  const opened: string[] = [];
  const run = sampleRun("m1", now - 3_600_000);
  const table: Record<string, Answer> = {
    analyzer_status: () => null,
    analyzer_runs: () => [summaryOf(run)],
    analyzer_run: ({ id }) => {
      if (id === "m1") return run;
      throw new Error(`no run '${String(id)}'`);
    },
    analyzer_start: () => ({ run_id: "m2", already_running: false }),
    analyzer_cancel: () => null,
    analyzer_export: ({ format }) => `text in ${String(format)}`,
    analyzer_save: ({ format }) => `/home/u/kestrune-moves-m1.${String(format)}`,
    ...answers,
  };
  const invoke = typedInvoke(async (cmd, args = {}) => {
    calls.push({ cmd, args });
    const answer = table[cmd];
    if (!answer) throw new Error(`Command ${cmd} not found`);
    return answer(args);
  });
  const tab: Tab = { id: "a1", name: "Analyzer", symbol: "BTCUSDT", kind: "analyzer", tool };
  const saveSoon = vi.fn();
  const page = analyzerPage(tab, {
    invoke, isDesktop, host: fakeHost().host, tabs: () => [tab, ...tabs], saveSoon, openChart: (symbol) => opened.push(symbol),
    listen: (event, handler) => event === "analyzer" && listeners.push(handler),
    toast: (text, ms) => toasts.push([text, ms]), download: (...file) => downloads.push(file),
  });
  document.body.replaceChildren(page.el);
  const push = async (payload: unknown) => {
    for (const handler of listeners) handler(payload);
    await settle();
  };
  const called = (cmd: string) => calls.filter((call) => call.cmd === cmd);
  return { page, el: page.el, tab, calls, called, listeners, toasts, downloads, opened, push, saveSoon, run, table };
}

const running = (extra: Record<string, unknown> = {}) => ({ run_id: "m2", state: "running", phase: "moves", done: 2, total: 5, current: "SOLUSDT", moves_found: 3, waiting: false, error: null, ...extra });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(now);
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("analyzer controls", () => {
  it("shows the choice rows, marks the chosen chips and stores a click", async () => {
    const { el, tab, saveSoon } = setup();
    expect(texts(el, ".az-card .az-row .az-label")).toEqual(["Look back", "Move of at least", "Within", "Coins (24 h volume)", "Trade budget", "Include"]);
    expect(texts(el, ".chip.on")).toEqual(["2 days", "5%", "15 min", "Any", "Normal", "Footprint", "Comparison"]);
    expect(el.querySelector(".az-old-note")).toBeNull();
    await click(el, "3 days");
    expect((tab.tool as Record<string, unknown>).days).toBe(3);
    expect(saveSoon).toHaveBeenCalledTimes(1);
    expect(el.querySelector(".az-old-note")?.textContent).toBe("Moves older than about 2 days get no footprint: Binance only serves trades that far back.");
    await click(el, "Footprint");
    expect(el.querySelector(".az-old-note")).toBeNull();
    expect(texts(el, ".az-label")).not.toContain("Trade budget");
  });

  it("sends the choices as the run's parameters, footprint off with its budget kept", async () => {
    const chart: Tab = { id: "c1", name: "BTC", symbol: "BTCUSDT", so: { sigImbRatio: 4 } };
    const { el, called } = setup({}, { tool: { fp: false, budget: 10000, days: 0.5 }, tabs: [chart] });
    await click(el, "Analyze moves");
    const params = called("analyzer_start")[0].args.params as Record<string, unknown>;
    expect(params).toMatchObject({ days: 0.5, min_pct: 5, max_minutes: 15, footprint: false, baseline: true, min_volume: 0, trade_budget: 10000 });
    expect(params.sig_cfg).toMatchObject({ imb_ratio: 4, stack_min: 3 });
  });
});

describe("a run's progress", () => {
  it("follows a started run, shows Cancel only while it runs and the stopped and cancelled texts", async () => {
    const { el, page, push, called } = setup();
    page.onShow();
    await settle();
    expect(el.querySelector<HTMLElement>(".az-progress")!.hidden).toBe(true);
    await click(el, "Analyze moves");
    expect(el.querySelector(".az-progress-text")?.textContent).toBe("Looking for moves · 0/… · 0 moves found");
    expect(button(el, "Analyze moves")!.disabled).toBe(true);
    await push(running({ waiting: true }));
    expect(el.querySelector(".az-progress-text")?.textContent).toBe("Collecting data around each move · 2/5 · SOLUSDT · 3 moves found · waiting for the Binance rate limit");
    expect(el.querySelector<HTMLElement>(".az-fill")!.style.width).toBe("40%");
    await push(running({ phase: "baseline", current: "", moves_found: 1 }));
    expect(el.querySelector(".az-progress-text")?.textContent).toBe("Measuring quiet moments (for comparison) · 2/5 · 1 move found");
    await click(el, "Cancel");
    expect(called("analyzer_cancel")).toHaveLength(1);
    await push(running({ state: "cancelled" }));
    expect(el.querySelector(".az-progress-text")?.textContent).toBe("Cancelled");
    expect(button(el, "Cancel")).toBeUndefined();
    expect(button(el, "Analyze moves")!.disabled).toBe(false);
    await push(running({ state: "error", error: "binance answered 418" }));
    expect(el.querySelector(".az-progress-text")?.textContent).toBe("Stopped: binance answered 418");
    expect(el.querySelector<HTMLElement>(".az-fill")!.style.width).toBe("0%");
  });

  it.each([
    ["a run already going", { analyzer_start: () => ({ run_id: "m0", already_running: true }) }, [["A run is already going; showing its progress.", 3000]], true],
    ["the back end's refusal", { analyzer_start: () => { throw new Error("days must be between 0.25 and 3"); } }, [["days must be between 0.25 and 3", 5000]], false],
  ])("tells of %s", async (_name, answers, toasts, progress) => {
    const { el, toasts: shown } = setup(answers as Record<string, Answer>);
    await click(el, "Analyze moves");
    expect(shown).toEqual(toasts);
    expect(el.querySelector<HTMLElement>(".az-progress")!.hidden).toBe(!progress);
  });

  it("subscribes and reads the status on the first show only, reloads the runs on every show, and once per finished run", async () => {
    const { page, push, called, listeners, el, table } = setup({ analyzer_status: () => running() });
    page.onShow();
    await settle();
    expect(el.querySelector(".az-progress-text")?.textContent).toContain("2/5");
    page.onShow();
    await settle();
    expect([listeners.length, called("analyzer_status").length, called("analyzer_runs").length]).toEqual([1, 1, 2]);
    const fresh = sampleRun("m2", now);
    table.analyzer_runs = () => [summaryOf(fresh), summaryOf(sampleRun("m1", now - 3_600_000))];
    table.analyzer_run = ({ id }) => (id === "m2" ? fresh : sampleRun("m1", now - 3_600_000));
    await push(running({ state: "done", phase: "done" }));
    await push(running({ state: "done", phase: "done" }));
    expect(called("analyzer_runs")).toHaveLength(3);
    expect(el.querySelector<HTMLSelectElement>(".az-runs")!.value).toBe("m2");
    expect(called("analyzer_run").map((call) => call.args.id)).toEqual(["m1", "m2"]);
    expect(el.querySelector<HTMLElement>(".az-progress")!.hidden).toBe(true);
  });
});

describe("the run list", () => {
  it("lists the runs, loads the remembered one and remembers another chosen", async () => {
    const other = sampleRun("m0", now - 86_400_000);
    const { el, page, tab, table, called } = setup({}, { tool: { run: "m0" } });
    table.analyzer_runs = () => [summaryOf(sampleRun("m1", now - 3_600_000)), summaryOf(other)];
    table.analyzer_run = ({ id }) => (id === "m0" ? other : sampleRun("m1", now - 3_600_000));
    page.onShow();
    await settle();
    expect(texts(el, ".az-runs option")[0]).toMatch(/ · 2 moves · 5% in 15 min · 2 d$/);
    expect(called("analyzer_run").map((call) => call.args.id)).toEqual(["m0"]);
    const select = el.querySelector<HTMLSelectElement>(".az-runs")!;
    select.value = "m1";
    select.dispatchEvent(new Event("change"));
    await settle();
    expect((tab.tool as Record<string, unknown>).run).toBe("m1");
  });

  it.each([
    ["a failed load", { analyzer_run: () => { throw new Error("run m1 is damaged"); } }, "Pick a run above.", [["run m1 is damaged", 4000]]],
    ["a failed list", { analyzer_runs: () => { throw new Error("disk gone"); } }, "No runs yet. Pick the settings and press Analyze moves. A 2-day run over every coin takes a few minutes, longer with footprint on.", []],
  ])("shows no run after %s", async (_name, answers, card, toasts) => {
    const { el, page, toasts: shown } = setup(answers as Record<string, Answer>);
    page.onShow();
    await settle();
    expect(el.querySelector(".az-output")!.textContent).toBe(card);
    expect(shown).toEqual(toasts);
  });
});

describe("a loaded run", () => {
  async function loaded(options: Parameters<typeof setup>[1] = {}, answers: Record<string, Answer> = {}) {
    const bench = setup(answers, options);
    bench.page.onShow();
    await settle();
    return bench;
  }

  it("shows the summary and the pattern table with lift marks and few cases", async () => {
    const { el } = await loaded();
    expect(el.querySelector(".az-output .az-line")!.textContent).toBe("2 moves 1 up · 1 downExport CSVExport JSON");
    expect(el.querySelector(".az-output .az-note")!.textContent).not.toContain("could not be read");
    const rows = [...el.querySelectorAll(".az-patterns tbody tr")];
    expect(rows.map((row) => texts(row, "td"))).toEqual([
      ["OI up 2%+", "60% 6/10", "20% 2/10", "40% 40/100", "1.5×", ""],
      ["RSI below 30", "10% 1/10", "0% 0/10", "15% 15/100", "0.7×", ""],
      ["Unlock within 7 days", "– 0/0", "0% 0/2", "0% 0/3", "–", "few cases"],
    ]);
    expect(rows.map((row) => [row.className, row.children[4].className])).toEqual([["", "az-lift-high"], ["", "dim"], ["dim", ""]]);
    expect(rows[0].children[1].getAttribute("title")).toBe("6 of 10");
    expect(texts(el, ".az-output > .az-note").at(-1)).toBe("• Market cap and FDV are today's values (CoinGecko), not the value at the time of the move.");
  });

  it("says so when no pattern could be compared", async () => {
    const { el } = await loaded({}, { analyzer_run: () => ({ ...sampleRun("m1", now), patterns: [] }) });
    expect(texts(el, ".az-card")).toContain("Nothing to compare: no moves were found.");
  });

  it("lists the moves newest or biggest first with their badges, keeping the view and order in the tab", async () => {
    const { el, tab } = await loaded();
    await click(el, "Moves (2)");
    const coins = () => texts(el, ".az-move b");
    expect(coins()).toEqual(["$SOL", "$DOGE"]);
    expect(texts(el.querySelector(".az-move")!, ".az-badge")).toEqual(["FP 2", "CVD div", "onchain 1", "unlock", "OI +3.4%"]);
    expect(el.querySelector(".az-move .az-badge.high")?.textContent).toBe("onchain 1");
    expect(texts(el.querySelectorAll(".az-move")[1], ".az-badge")).toEqual([]);
    await click(el, "Biggest");
    expect(coins()).toEqual(["$DOGE", "$SOL"]);
    expect(tab.tool).toMatchObject({ view: "moves", sort: "size" });
  });

  it("opens a move into its detail and back", async () => {
    const { el, opened, run } = await loaded({ tool: { view: "moves" } });
    (el.querySelector(".az-move") as HTMLElement).click();
    await settle();
    const detail = el.querySelector(".az-detail")!;
    expect(texts(detail, ".az-card-title")).toEqual([
      "Price (5 min) · move shaded · footprint signals below", "CVD, spot vs perp (1 min, USDT)", "Market data (10 min)",
      `Footprint signals · ${(123456).toLocaleString()} trades, 4 ticks per row`, expect.stringMatching(/^Onchain alerts · from .* \(3 days\)$/),
      "Unlocks in the 7 days after the start",
    ]);
    expect(detail.querySelector(".az-line")!.textContent).toMatch(/^\$SOL \+8\.7% in 5 min · .* · 1\.49 → 1\.62$/);
    const market = [...detail.querySelectorAll(".az-market tbody tr")].map((row) => row.className === "az-in-move");
    expect(market).toEqual([false, false, false, true, true, false, false, false]);
    expect(texts(detail, "b.az-signal").length).toBe(2);
    expect(detail.querySelectorAll(".oc-card")).toHaveLength(1);
    expect(detail.querySelector(".az-legend")!.textContent).toBe("perpspot (SOLUSDT)each on its own scale");
    expect(texts(detail, ".az-note")).toContain("30 min before: perp takers +8% of volume net, spot -4% · divergence");
    expect(texts(detail, ".az-note").at(-1)).toBe("Run m1");
    await click(el, "Open chart");
    expect(opened).toEqual(["SOLUSDT"]);
    await click(el, "← All moves");
    expect(el.querySelector(".az-detail")).toBeNull();
    expect(texts(el, ".az-move b")).toEqual(["$SOL", "$DOGE"]);
    expect(run.moves).toHaveLength(2);
  });

  it("tells a move without footprint, CVD, alerts or unlocks what it lacks", async () => {
    const { el } = await loaded({ tool: { view: "moves" } });
    (el.querySelectorAll(".az-move")[1] as HTMLElement).click();
    await settle();
    const detail = el.querySelector(".az-detail")!;
    expect(texts(detail, ".az-card-title")[3]).toBe("Footprint signals · not included in this run");
    expect(texts(detail, ".az-card .az-note")).toEqual(expect.arrayContaining([
      "—", "None on record.",
      "No alerts stored for any coin in that time: the onchain watcher was probably not running (it runs while an Overview tab is open).",
    ]));
    expect(texts(detail, ".az-card-title")[4]).toMatch(/\(4 h: another big move on .*\)$/);
    expect(texts(detail, ".az-card > .dim")).toContain("No data.");
  });

  it.each([
    ["a browser downloads the text", false, "Export CSV", { downloads: [["kestrune-moves-m1.csv", "text/csv", "text in csv"]], toasts: [] }],
    ["a browser downloads JSON", false, "Export JSON", { downloads: [["kestrune-moves-m1.json", "application/json", "text in json"]], toasts: [] }],
    ["the desktop saves it", true, "Export CSV", { downloads: [], toasts: [["Saved to /home/u/kestrune-moves-m1.csv", 6000]] }],
  ])("exports: %s", async (_name, isDesktop, label, want) => {
    const { el, downloads, toasts, called } = await loaded({ isDesktop });
    await click(el, label);
    expect({ downloads, toasts }).toEqual(want);
    expect(called(isDesktop ? "analyzer_save" : "analyzer_export")[0].args).toEqual({ id: "m1", format: label === "Export CSV" ? "csv" : "json" });
  });

  it("shows a failed export", async () => {
    const { el, toasts } = await loaded({}, { analyzer_export: () => { throw new Error("no run 'm1'"); } });
    await click(el, "Export CSV");
    expect(toasts).toEqual([["no run 'm1'", 5000]]);
  });
});

describe("hostile data", () => {
  // ten thousand moves are drawn in the browser test, where their speed means something
  it("sets markup as text, draws no NaN and builds a long list of moves a batch at a time", async () => {
    const run = hostileRun("m1", now, 700);
    const { el, page } = setup({ analyzer_run: () => run, analyzer_runs: () => [{ ...summaryOf(sampleRun("m1", now)), moves: "<b>9</b>" }] }, { tool: { view: "moves" } });
    page.onShow();
    await settle();
    expect(el.querySelectorAll(".az-move")).toHaveLength(300);
    await vi.waitFor(() => expect(el.querySelectorAll(".az-move")).toHaveLength(700), { timeout: 60_000 });
    expect(el.querySelector("img, script, b[onmouseover]")).toBeNull();
    expect(texts(el, ".az-move b")).toContain(`$${hostileCoin}`);
    expect(el.querySelector(".az-runs option")!.textContent).toContain("<b>9</b> moves");
    (el.querySelector(".az-move") as HTMLElement).click();
    await settle();
    expect(el.querySelector(".az-detail")!.innerHTML).not.toMatch(/NaN|Infinity/);
    expect(el.querySelector("img, script")).toBeNull();
    expect(el.querySelector(".az-detail .az-line")!.textContent).toContain("– → –");
  }, 90_000);
});
