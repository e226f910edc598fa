// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { finishLevels, noTradeBox, passLevels, resultBox } from "./results";
import type { StatsFilter } from "./client";
import { statsBody, StatsView } from "./stats_view";

const colours = { entry: "E", stop: "S", target: "T", warning: "W" };
const trade = (extra: Record<string, unknown> = {}) => ({
  status: "closed", close_reason: "stop loss", side: "long", entry1: 100, entry2: null, initial_sl: 95, sl: 95, r_usd: 100,
  tps: [{ price: 110, hit: true }, { price: 120, hit: false }],
  fills: [
    { kind: "entry1", time: 1, price: 100, notional: 2000, pnl: 0 },
    { kind: "tp1", time: 2, price: 110, notional: 1100, pnl: 100 },
    { kind: "breakeven", time: 3, price: 100, notional: 1000 },
  ],
  log: [{ time: 1, text: "first" }, { time: 2, text: "second" }], ...extra,
});
const finish = (extra: Record<string, unknown> = {}, tradeExtra: Record<string, unknown> = {}) => ({
  trade: trade(tradeExtra),
  analysis: {
    net_r: 0.9838, net_pnl: 98.38, pct_account: 0.9838, gross_pnl: 99.8, fees: 1.22, funding: -0.2, entry1_filled: true, entry2_filled: false,
    mfe_r: 2.1, mae_r: 0.1, tp_reach: [{ index: 1, price: 110, hit_in_trade: true, reached_after_ms: null }, { index: 2, price: 120, hit_in_trade: false, reached_after_ms: null }, { index: 3, price: 0.00012345678, hit_in_trade: false, reached_after_ms: Date.UTC(2026, 0, 2, 3, 4) }],
    sl_reached_after_ms: null,
  },
  decision_bars: 2, symbol: "SOLUSDT", plan_cursor_label: "2026-01-01 02:00", closed_label: null, ...extra,
});
const lines = (box: HTMLElement) => Object.fromEntries([...box.querySelectorAll(".bt-line")].map((row) => [row.children[0].textContent, row.children[1].textContent]));
const rows = (box: Element) => [...box.querySelectorAll("tr")].map((row) => [...row.children].map((cell) => cell.textContent));

describe("result box", () => {
  it("reads the finished trade's figures, targets, fills and log", () => {
    let again = 0;
    const box = resultBox(finish(), () => again++);
    expect(box.querySelector(".bt-big-value")!.textContent).toBe("+0.98R");
    expect(lines(box)).toEqual({
      "Net P&L": "+$98.38 (+0.98% of account)", Gross: "$99.80", Fees: "-$1.22", Funding: "-$0.20", Exit: "stop loss",
      "Entry 1 / Entry 2 filled": "yes / n/a", "MFE / MAE": "2.10R / 0.10R", "Bars stepped before planning": "2", Coin: "SOLUSDT",
      "Planned at": "2026-01-01 02:00",
    });
    const [targets, fills] = box.querySelectorAll("table");
    expect(rows(targets)).toEqual([["TP1", "110.0000", "hit in trade"], ["TP2", "120.0000", "never reached"], ["TP3", "0.00012346", "reached later (2026-01-02 03:04)"]]);
    // a fill with a P&L of 0 or none leaves its R cell empty
    expect(rows(fills)).toEqual([["entry1", "100.0000", "$2000", ""], ["tp1", "110.0000", "$1100", "+1.00R"], ["breakeven", "100.0000", "$1000", ""]]);
    expect([...box.querySelectorAll(".bt-log div")].map((d) => d.textContent)).toEqual(["first", "second"]);
    (box.querySelector("[data-key=againBtn]") as HTMLButtonElement).click();
    expect(again).toBe(1);
  });

  it("says whether entry 2 filled, a missing MFE, the closing time and a later touch of the stop", () => {
    const box = resultBox(finish({ closed_label: "2026-01-01 05:00", analysis: { ...finish().analysis, mfe_r: null, entry2_filled: true, tp_reach: [], sl_reached_after_ms: Date.UTC(2026, 0, 3) } }, { entry2: 98 }), () => {});
    expect(lines(box)).toMatchObject({ "Entry 1 / Entry 2 filled": "yes / yes", "MFE / MAE": "n/a", "Closed at": "2026-01-01 05:00" });
    expect(box.textContent).toContain("Stop level was touched again later at 2026-01-03 00:00 UTC.");
    expect(box.textContent).not.toContain("Did price reach my targets?");
  });

  it("draws the plan over the future: the first stop, the moved one dashed, and targets ticked when hit", () => {
    expect(finishLevels(trade({ entry2: 98, sl: 100 }), colours).map((l) => [l.title, l.price, l.color, l.dashed])).toEqual([
      ["ENTRY 1", 100, "E", false], ["ENTRY 2", 98, "E", true], ["SL", 95, "S", false], ["SL (last)", 100, "S", true],
      ["TP1 ✓", 110, "T", false], ["TP2", 120, "T", true],
    ]);
    expect(finishLevels(trade({ entry1: null }), colours).map((l) => l.title)).toEqual(["SL", "TP1 ✓", "TP2"]);
  });
});

describe("no-trade box", () => {
  const pass = { result: { missed: false, long: { r: -1.16, outcome: "stop loss", minutes_to_resolution: 180 }, short: { r: -1.15, outcome: "stop loss", minutes_to_resolution: null } }, ref_price: 101, levels: [["Long SL", 98], ["Long TP", 107], ["Short SL", 104], ["Short TP", 95]], symbol: "SOLUSDT", plan_cursor_label: "D0 04:00", decision_bars: 1 };

  it("scores both basic trades and the decision", () => {
    const box = noTradeBox(pass, () => {});
    expect(box.querySelector(".bt-big-value")!.textContent).toBe("Good pass");
    expect(rows(box.querySelector("table")!)).toEqual([["", "Result", "Exit", "Took"], ["Long", "-1.16R", "stop loss", "3.0h"], ["Short", "-1.15R", "stop loss", "–"]]);
    expect(lines(box)).toEqual({ Coin: "SOLUSDT", "Decided at": "D0 04:00", "Bars stepped before deciding": "1" });
    expect(noTradeBox({ ...pass, result: { ...pass.result, missed: true } }, () => {}).querySelector(".bt-big-value.bt-down")!.textContent).toBe("Missed move");
  });

  it("draws the decision price and the four dashed levels in the target or stop colour", () => {
    expect(passLevels(pass, colours).map((l) => [l.title, l.price, l.color, l.dashed])).toEqual([
      ["DECISION PRICE", 101, "W", false], ["Long SL", 98, "S", true], ["Long TP", 107, "T", true], ["Short SL", 104, "S", true], ["Short TP", 95, "T", true],
    ]);
  });
});

const statsReply = (options = { modes: ["majors"], sides: ["long"], tfs: ["1h"], tags: ["breakout"] }) => ({
  stats: {
    count: 1, win_rate: 1, avg_win_r: 0.98, avg_loss_r: null, expectancy_r: 0.98, total_r: 0.98, avg_decision_bars: 2,
    hist: Array.from({ length: 16 }, (_, i) => ({ lo: -3 + i / 2, hi: -2.5 + i / 2, count: i === 7 ? 1 : 0 })), equity: [0.98],
    tp1: { planned: 1, hit: 1, rate: 1 }, tp2: { planned: 1, hit: 0, rate: 0 }, tp3: { planned: 0, hit: 0, rate: null },
    entry2: { planned: 0, fill_rate: null, exp_filled: null, exp_not_filled: null, exp_actual: null, exp_without: null }, sl: { stopped: 0, then_tp1: 0, rate: null },
  },
  no_trade: { count: 1, missed: 0, missed_rate: 0, avg_best_r: -1.15 },
  groups: [{ key: "long", count: 1, win_rate: 1, expectancy_r: 0.98, total_r: 0.98 }],
  options,
});

describe("statistics", () => {
  it("shows the key figures, the boxes and the split table", () => {
    const body = statsBody(statsReply(), "side");
    const tiles = Object.fromEntries([...body.querySelectorAll(".bt-tile")].map((t) => [t.children[0].textContent, t.children[1].textContent]));
    expect(tiles).toEqual({ Trades: "1", "Win rate": "100%", "Avg win": "+0.98R", "Avg loss": "–", Expectancy: "+0.98R", Total: "+1.0R", "Avg decision time": "2.0 bars" });
    const tables = body.querySelectorAll("table");
    expect(rows(tables[0])).toEqual([["", "Planned", "Hit", "Rate"], ["TP1", "1", "1", "100%"], ["TP2", "1", "0", "0%"], ["TP3", "0", "0", "–"]]);
    expect(rows(tables[1])).toEqual([["", "Trades", "Win rate", "Expectancy", "Total"], ["long", "1", "100%", "+0.98R", "+1.0R"]]);
    expect(body.textContent).toContain("Split by side");
    expect(lines(body)).toMatchObject({ Passed: "1", "A basic trade hit its 2R target first": "0 (0%)", "Avg best basic-trade R": "-1.15R" });
    const toggle = [...body.querySelectorAll("button")].find((b) => b.textContent === "table view")!;
    toggle.click();
    expect(rows(body.querySelector(".bt-box table")!)).toEqual([["Range", "Trades"], ["0.5R to 1.0R", "1"]]);
    expect(toggle.textContent).toBe("chart view");
    expect(statsBody({ stats: { count: 0 }, no_trade: { count: 0 } }, "tf").textContent).toBe("No finished sessions match. Plan a trade (or pass) and finish it to see stats.");
  });

  it("resets the filters to All on reopening and rebuilds their lists from the first reply", async () => {
    const asked: StatsFilter[] = [];
    const notices: string[] = [];
    const view = new StatsView({
      client: { stats: async (f) => (asked.push(f), statsReply()), exportReview: async () => ["/d/a.md", "/d/a.json"], exportCsv: async () => { throw new Error("disk full"); } },
      notice: (text) => notices.push(text), tip: document.createElement("div"), root: document.createElement("div"),
    });
    await view.open();
    const tag = view.root.querySelector<HTMLSelectElement>("[data-key=fTag]")!;
    expect([...tag.options].map((o) => o.textContent)).toEqual(["All tags", "breakout"]);
    tag.value = "breakout";
    tag.dispatchEvent(new Event("change"));
    await new Promise((r) => setTimeout(r, 0));
    await view.open();
    expect(asked.map((f) => f.tag)).toEqual(["", "breakout", ""]);
    expect([...view.root.querySelectorAll("select")].slice(0, 4).map((s) => s.selectedOptions[0].textContent)).toEqual(["All modes", "All sides", "All timeframes", "All tags"]);
    view.root.querySelector<HTMLButtonElement>("[data-key=exportBtn]")!.click();
    await new Promise((r) => setTimeout(r, 0));
    expect([notices.at(-1), view.root.hidden]).toEqual(["disk full", false]);
    view.root.querySelector<HTMLButtonElement>("[data-key=reviewBtn]")!.click();
    await new Promise((r) => setTimeout(r, 0));
    expect([notices.at(-1), view.root.hidden]).toEqual(["Review exported (paste the .md to a reviewer; the .json has everything):\n/d/a.md\n/d/a.json", true]);
  });
});
